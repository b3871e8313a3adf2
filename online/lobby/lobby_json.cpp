// Reading server messages: the depth-checked parse and field readers with the lobby's defaults.
#include "online/lobby/lobby_json.h"
#include <cmath>
#include <cstring>
#include "online/text_clean.h"
#include "online/utf8_text.h"

// Deeper than any server message; refusing deeper texts keeps parsing and
// destruction of a hostile message bounded.
constexpr int QNET_JSON_MAX_DEPTH = 32;

// Counts open brackets outside strings before the parser sees the text. It does not check that
// they match, which is left to the parser. 32 levels pass and the 33rd is refused.
static bool depth_ok(const char* text) {
    int depth = 0;
    bool in_string = false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (in_string) {
            // An escaped character is skipped together with its backslash, so an escaped quote
            // does not end the string. The p[1] test keeps a backslash at the very end from
            // stepping past the terminator.
            if (c == '\\' && p[1]) ++p;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') {
            if (++depth > QNET_JSON_MAX_DEPTH) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

QnetJson qnet_json_parse_object(const char* text) {
    if (!text || !depth_ok(text)) return QnetJson(QnetJson::value_t::discarded);
    // With exceptions switched off a syntax error comes back as a discarded value. Valid arrays
    // and plain numbers are turned into one as well, so callers need a single is_object test.
    QnetJson j = QnetJson::parse(text, nullptr, false);
    if (!j.is_object()) return QnetJson(QnetJson::value_t::discarded);
    return j;
}

void qnet_json_get_string(const QnetJson& obj, const char* key, char* dst, size_t capacity) {
    if (!dst || capacity == 0) return;
    if (!obj.is_object()) {
        dst[0] = 0;
        return;
    }
    auto it = obj.find(key);
    if (it == obj.end()) {
        dst[0] = 0;
        return;
    }
    if (!it->is_string()) {
        dst[0] = 0;
        return;
    }
    const std::string& s = it->get_ref<const std::string&>();
    // Embedded NULs end the text, as in every fixed field.
    size_t len = strnlen(s.c_str(), s.size());
    // One byte is kept for the terminator, and the cut may come out shorter so that no UTF-8
    // character is split.
    size_t n = qnet_utf8_cut(s.c_str(), len, capacity - 1);
    memcpy(dst, s.c_str(), n);
    dst[n] = 0;
}

int qnet_json_get_int(const QnetJson& obj, const char* key, int fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (it->is_number_integer()) {
        // Capped before the conversion, because a value above the long long range would turn
        // negative: 18446744073709551615 would become -1 and here gives 2147483647.
        long long v = it->is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(it->get<uint64_t>(), INT32_MAX))
                                               : it->get<long long>();
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        // NaN fails both comparisons below, and converting it to int would be undefined.
        if (std::isnan(d)) return 0;
        return d >= INT32_MAX ? INT32_MAX : d <= INT32_MIN ? INT32_MIN : static_cast<int>(d);
    }
    return 0;
}

bool qnet_json_get_whole(const QnetJson& obj, const char* key, int fallback, int* out) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end()) {
        *out = fallback;
        return true;
    }
    if (it->is_number_unsigned()) {
        uint64_t v = it->get<uint64_t>();
        if (v > INT32_MAX) return false;
        *out = static_cast<int>(v);
        return true;
    }
    // After parsing, negative integers are what gets past this test, since the parser stores the
    // others as unsigned. 2.0 is a float and is refused, while qnet_json_get_int reads it as 2.
    if (!it->is_number_integer()) return false;
    long long v = it->get<long long>();
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = static_cast<int>(v);
    return true;
}

int qnet_json_get_bool(const QnetJson& obj, const char* key, int fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return fallback;
    return it->get<bool>() ? 1 : 0;
}

const QnetJson* qnet_json_get_object(const QnetJson& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    // The pointer leads into obj, so it must not be used after obj is changed or destroyed.
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

const QnetJson* qnet_json_get_array(const QnetJson& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? &*it : nullptr;
}

void qnet_lobby_json_string(const char* text, const char* key, char* dst, size_t capacity) {
    if (!dst || capacity == 0) return;
    dst[0] = 0;
    QnetJson j = qnet_json_parse_object(text);
    if (j.is_object()) qnet_json_get_string(j, key, dst, capacity);
}

void qnet_json_get_text(const QnetJson& obj, const char* key, char* dst, size_t capacity) {
    char raw[1024];
    // At most 1023 bytes of the text reach the cleaning; the cut to the caller's capacity follows
    // it.
    qnet_json_get_string(obj, key, raw, sizeof(raw));
    qnet_text_clean(dst, capacity, raw);
}
