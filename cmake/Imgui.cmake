# Packaged Dear ImGui, shared by the window host and the launcher: the core
# and SDL2 platform backend come compiled; the SDL_Renderer backend ships as
# a source file among its examples.
find_package(SDL2 REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY imgui REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)  # font packing of the packaged library
find_file(IMGUI_SDLRENDERER_SRC imgui_impl_sdlrenderer.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends ${IMGUI_INCLUDE_DIR}/backends NO_DEFAULT_PATH REQUIRED)
add_library(cyc_imgui_sdlrenderer STATIC ${IMGUI_SDLRENDERER_SRC})
target_include_directories(cyc_imgui_sdlrenderer SYSTEM PUBLIC ${IMGUI_INCLUDE_DIR} ${IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(cyc_imgui_sdlrenderer PUBLIC ${IMGUI_LIBRARY} ${STB_LIBRARY} SDL2::SDL2)

# The UI leaf shared by the window host and the launcher: ui/imgui_compat.h,
# the names of newer Dear ImGui releases on the packaged one. Nothing in ui/
# includes anything above it.
add_library(cyc_ui INTERFACE)
target_include_directories(cyc_ui INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(cyc_ui INTERFACE cyc_imgui_sdlrenderer)
