// The archive stream's record format, shared by the unarchiver (reader) and the maker's archive
// writer: field labels and maxima, record types, the special-block names and the path rule.
#pragma once

#include <string>

// Field labels (as requested from the ring buffer) and the largest field accepted, NUL included.
constexpr const char* kFieldType = "Archive File Type";
constexpr const char* kFieldPath = "Archive File Path";
constexpr const char* kFieldLength = "Archive File Length";
constexpr const char* kFieldSignatureLength = "Signature Length";
constexpr const char* kFieldSignatureHex = "Signature Hex";
constexpr int kTypeFieldMax = 1024;
constexpr int kPathFieldMax = 1024;
constexpr int kLengthFieldMax = 40;
constexpr int kSignatureLengthFieldMax = 40;
constexpr int kSignatureHexFieldMax = 4096;

// Record types. Any type other than folder and pack200 is an ordinary file (the writer uses 0).
constexpr long kRecordFile = 0;
constexpr long kRecordFolder = 1;
constexpr long kRecordPack200 = 2;

constexpr const char* kSpecialBlockPrefix = "bvArcSpBlock_";
constexpr const char* kSignatureBlockName = "DigitalSignature1";
constexpr const char* kSignatureBlockPath = "bvArcSpBlock_DigitalSignature1";
// A record whose path ends in this is a compressed archive extracted on the fly.
constexpr const char* kNestedArchiveSuffix = "p2.l2";
// What the unarchiver appends to a pack200 record's path for the file it hands to unpack200.
constexpr const char* kPack200Suffix = ".p2";
// How deep compressed archives may nest inside each other before the launcher refuses them (the
// wrapper tail's record is level 1). The maker's tools report deeper nesting as a refusal.
constexpr int kMaxAcceptedArchiveNesting = 4;

bool IsSpecialBlockPath(const char* path);
// True for the special block that carries the signature.
bool IsSignatureBlockPath(const char* path);
bool EndsWith(const std::string& text, const char* suffix);

// False when a record path would place its file outside the target folder: it starts with a
// separator (`\` or `/`), has a drive letter, or has a ".." component (Windows drops trailing
// dots and spaces from names, so any component of only dots and spaces with two or more dots
// counts as ".."), names a Windows device in any component ("NUL", "com1.txt", "CONOUT$") or
// holds a control character.
bool IsSafeRecordPath(const char* path);
// Why IsSafeRecordPath refuses `path` ("is absolute", "leads outside the target folder", "names a
// Windows device", "holds a control character"), or null when it does not.
const char* RecordPathProblem(const char* path);
