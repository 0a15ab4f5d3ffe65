#include <locale.h>
#include <wchar.h>

#include <cstring>

#include "java_text.h"

namespace {

// Decodes with the locale the environment names (LC_ALL, LC_CTYPE, LANG), without changing the
// process's own locale. False when the text is not valid in that encoding.
bool LocaleToUtf16(const char* text, std::vector<uint16_t>& out) {
    locale_t environmentLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (environmentLocale == static_cast<locale_t>(0))
        return false;
    locale_t previous = uselocale(environmentLocale);
    std::vector<uint16_t> result;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t left = strlen(text);
    const char* p = text;
    bool ok = true;
    while (left > 0) {
        wchar_t c = 0;
        size_t n = mbrtowc(&c, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            ok = false;
            break;
        }
        AppendUtf16(static_cast<uint32_t>(c), result);
        p += n;
        left -= n;
    }
    uselocale(previous);
    freelocale(environmentLocale);
    if (ok)
        out.swap(result);
    return ok;
}

}  // namespace

std::vector<uint16_t> NativeToUtf16(const char* text) {
    std::vector<uint16_t> result;
    if (LocaleToUtf16(text, result) || Utf8ToUtf16(text, result))
        return result;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        result.push_back(*p);
    return result;
}
