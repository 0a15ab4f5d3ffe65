// The compressed bytes of a download kept on disk while they stream into the extraction, so that
// a later run that asks for the same URL goes on from them instead of from zero. Beside the data
// file a small state file records the URL (credentials redacted), the validators, the total and
// how many bytes of the data file are good. Nothing kept is trusted: the archive's signature at
// the end decides, as for any download.
#pragma once

#include <cstdint>
#include <string>

#include "resume.h"
#include "ring_buffer.h"
#include "scoped.h"

class PartialDownload {
public:
    // `path` is the data file; the state file is `path` + ".state". Touches nothing yet.
    PartialDownload(std::string path, const std::string& url);
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Looks at what an earlier run kept and returns how many bytes it offers (0: none). Whatever
    // is damaged, kept for another URL, or a link, is discarded with a log line.
    int64_t Load();
    int64_t offered() const { return offered_; }
    const BodyIdentity& identity() const { return identity_; }

    // The download goes on from the kept bytes: they go into `buffer` first, and later bytes are
    // kept after them. False when they cannot all be read or written (the buffer was closed).
    bool FeedInto(RingBuffer* buffer);
    // The download starts from zero with this body: what was kept goes.
    void StartOver(const BodyIdentity& identity);
    // Keeps the next bytes of the body. A file that cannot take them stops keeping, with a log
    // line; the download itself goes on.
    void Append(const void* data, size_t size);
    // Both files go, with a log line saying why.
    void Discard(const char* why);

private:
    bool OpenForWriting(bool keepBytes);
    void WriteState();
    void Close();
    void Remove();

    std::string path_;
    std::string statePath_;
    std::string url_;  // as logged and stored: without credentials
    BodyIdentity identity_;
    int64_t offered_ = 0;
    int64_t length_ = 0;         // good bytes in the data file
    int64_t stateLength_ = 0;    // the length the state file records
    platform::FileOwner file_;   // open while bytes are kept
    bool keeping_ = false;
};
