# The layers of the source tree: a small program of its own that walks every
# folder, with its check shown on a copy of the tree with planted includes.
add_executable(cyc_layer_tests ${CMAKE_CURRENT_SOURCE_DIR}/layers/layer_rule.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/layers/layer_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_folder.cpp)
target_include_directories(cyc_layer_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cyc_layer_tests PRIVATE CYC_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(cyc_layer_tests PRIVATE GTest::gtest_main)
gtest_discover_tests(cyc_layer_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS layers)
