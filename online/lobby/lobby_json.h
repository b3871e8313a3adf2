// Reading server messages: each text is parsed once into a JSON value and
// fields are read from one object's own members only, with the lobby's
// defaults (missing key -> default, non-number -> 0) and cuts that keep
// UTF-8 whole.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>

using QnetJson = nlohmann::json;

// Parsed object, or a discarded value when the text is not a JSON object
// or nests deeper than the lobby ever sends.
QnetJson qnet_json_parse_object(const char* text);
// Missing key: destination emptied. Present but not a string: left as it was.
void qnet_json_get_string(const QnetJson& obj, const char* key, char* dst, size_t capacity);
// A text the server or other players wrote: read as above, then cleaned
// (qnet_text_clean) before the cut, so removed bytes take no room.
void qnet_json_get_text(const QnetJson& obj, const char* key, char* dst, size_t capacity);
int qnet_json_get_int(const QnetJson& obj, const char* key, int fallback);
// Strict form for numbers that name something (a seat): the whole number
// that fits an int, or the fallback when the key is missing; false (out left
// as it was) for anything else present: a text, null, a fraction, a number
// past the int range.
bool qnet_json_get_whole(const QnetJson& obj, const char* key, int fallback, int* out);
int qnet_json_get_bool(const QnetJson& obj, const char* key, int fallback);
// The member when it is an object (else null).
const QnetJson* qnet_json_get_object(const QnetJson& obj, const char* key);
const QnetJson* qnet_json_get_array(const QnetJson& obj, const char* key);
// Public text form: destination emptied first, then read from the message.
void qnet_lobby_json_string(const char* text, const char* key, char* dst, size_t capacity);
