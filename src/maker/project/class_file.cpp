/*
 * Walks a Java class file from front to back to find its super class and the kinds of `main`
 * method it declares. ClassReader is a bounds-checked cursor: after a read past the end its `ok`
 * flag stays false and later reads give 0, so the loops stop and ReadClassMainMethods reports the
 * damage once, at its end. The sections carry no table of offsets, so they must be walked in the
 * file's order, and the texts of the constant pool are kept because later sections refer to them
 * by index.
 */
#include "class_file.h"

namespace {

constexpr uint16_t kPublic = 0x0001;
constexpr uint16_t kPrivate = 0x0002;
constexpr uint16_t kStatic = 0x0008;

struct ClassReader {
    const std::string& bytes;
    size_t at = 0;
    bool ok = true;

    // Reads `count` bytes, at most 8, as one big-endian number: 0x01 0x02 gives 1 << 8 | 2 = 258.
    uint64_t take(int count) {
        // `at` stays at or below the size, so this subtraction cannot wrap.
        if (!ok || bytes.size() - at < static_cast<size_t>(count)) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | static_cast<uint8_t>(bytes[at++]);
        return value;
    }
    void skip(uint64_t count) {
        if (!ok || bytes.size() - at < count)
            ok = false;
        else
            at += static_cast<size_t>(count);
    }
};

// Skips a field's or method's attributes.
void SkipAttributes(ClassReader* in) {
    const uint64_t count = in->take(2);
    for (uint64_t i = 0; i < count && in->ok; ++i) {
        in->take(2);
        in->skip(in->take(4));
    }
}

}  // namespace

bool ReadClassMainMethods(const std::string& bytes, ClassMainMethods* methods, std::string* error) {
    *methods = ClassMainMethods();
    ClassReader in{bytes};
    if (in.take(4) != 0xCAFEBABE || !in.ok) {
        *error = "not a class file";
        return false;
    }
    in.skip(4);  // minor and major version
    // The constant pool: only its texts and class entries are needed.
    const uint64_t poolCount = in.take(2);
    std::vector<std::string> texts(poolCount);
    // Slot 0 is no entry and its text stays empty; a super index that points at something other
    // than a class entry maps to 0 here and so gives an empty name.
    std::vector<uint16_t> classNames(poolCount, 0);
    for (uint64_t i = 1; i < poolCount && in.ok; ++i) {
        switch (in.take(1)) {
            case 1: {  // UTF-8 text
                const uint64_t length = in.take(2);
                if (in.ok && bytes.size() - in.at >= length)
                    texts[i] = bytes.substr(in.at, length);
                in.skip(length);
                break;
            }
            case 7:  // class: its name's index
                classNames[i] = static_cast<uint16_t>(in.take(2));
                break;
            case 8:
            case 16:
            case 19:
            case 20:  // string, method type, module, package
                in.skip(2);
                break;
            case 15:  // method handle
                in.skip(3);
                break;
            case 3:
            case 4:
            case 9:
            case 10:
            case 11:
            case 12:
            case 17:
            case 18:
                in.skip(4);
                break;
            case 5:
            case 6:  // long and double take two entries
                in.skip(8);
                // Without this extra step every later entry would land one index too low.
                ++i;
                break;
            default:
                in.ok = false;
        }
    }
    in.take(2);  // the class's access flags
    in.take(2);  // this class
    const uint64_t super = in.take(2);
    if (in.ok && super > 0 && super < poolCount && classNames[super] < poolCount)
        methods->superClass = texts[classNames[super]];
    in.skip(2 * in.take(2));  // interfaces
    const uint64_t fields = in.take(2);
    for (uint64_t i = 0; i < fields && in.ok; ++i) {
        // Access flags, name and descriptor, two bytes each.
        in.skip(6);
        SkipAttributes(&in);
    }
    const uint64_t count = in.take(2);
    for (uint64_t i = 0; i < count && in.ok; ++i) {
        const uint16_t access = static_cast<uint16_t>(in.take(2));
        const uint64_t name = in.take(2), descriptor = in.take(2);
        SkipAttributes(&in);
        // The indexes are compared with the pool's size before use, since a damaged file can hold
        // any value.
        if (name >= poolCount || descriptor >= poolCount || texts[name] != "main")
            continue;
        const std::string& d = texts[descriptor];
        const bool withArgs = d == "([Ljava/lang/String;)V";
        if (withArgs && (access & kPublic) && (access & kStatic))
            methods->publicStaticMain = true;
        else if ((withArgs || d == "()V") && !(access & kPrivate))
            methods->newerMain = true;
    }
    if (!in.ok) {
        *error = "the class file is cut short or damaged";
        return false;
    }
    return true;
}
