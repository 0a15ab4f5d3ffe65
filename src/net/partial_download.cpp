#include "partial_download.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "log.h"
#include "text.h"

namespace {

// The state file is rewritten (through a new file and a rename) once this many more bytes are in
// the data file, and when keeping ends. A later run goes on from the data file's length, which
// only has to be at least the state's.
constexpr int64_t kStateEvery = 8 << 20;
constexpr size_t kLongestState = 4096;
constexpr int kFeedChunk = 65536;

}  // namespace

PartialDownload::PartialDownload(std::string path, const std::string& url)
    : path_(std::move(path)), statePath_(path_ + ".state"), url_(UrlForLog(url)) {}

PartialDownload::~PartialDownload() {
    Close();
}

int64_t PartialDownload::Load() {
    offered_ = 0;
    const bool dataLink = platform::IsLink(path_.c_str());
    const bool stateLink = platform::IsLink(statePath_.c_str());
    if (dataLink || stateLink) {
        LogMessage("[Streamer] [Partial] %s is a link; refusing it and downloading whole.\n",
                   (dataLink ? path_ : statePath_).c_str());
        Remove();
        return 0;
    }
    platform::FileOwner state(platform::OpenExistingNoFollow(statePath_.c_str()));
    platform::FileOwner data(platform::OpenExistingNoFollow(path_.c_str()));
    if (!state && !data)
        return 0;  // nothing kept: the usual case
    char text[kLongestState + 1];
    size_t n = state ? fread(text, 1, sizeof text, state.get()) : 0;
    state.reset();
    BodyIdentity kept;
    std::string url;
    int64_t length = -1;
    bool parsed = n > 0 && n <= kLongestState;
    text[parsed ? n : 0] = 0;
    for (char* line = text; parsed && *line;) {
        char* end = strchr(line, '\n');
        if (!end) {
            parsed = false;
            break;
        }
        *end = 0;
        const char* equals = strchr(line, '=');
        if (!equals) {
            parsed = false;
            break;
        }
        const std::string key(line, equals - line), value(equals + 1);
        if (key == "url")
            url = value;
        else if (key == "etag")
            kept.etag = UsableValidator(value);
        else if (key == "last-modified")
            kept.lastModified = UsableValidator(value);
        else if (key == "total")
            parsed = ParseCount(value, &kept.total);
        else if (key == "length")
            parsed = ParseCount(value, &length);
        else
            parsed = false;
        line = end + 1;
    }
    const int64_t size = data ? platform::FileSize64(data.get()) : -1;
    const char* problem = nullptr;
    if (!data || !parsed || length < 0 || kept.total <= 0)
        problem = "damaged (no data, or a state that does not parse)";
    else if (url != url_)
        problem = "kept for another URL";
    else if (size < length || size >= kept.total)
        problem = "of a wrong length";
    else if (size == 0)
        problem = "empty";
    if (problem) {
        data.reset();
        Discard(problem);
        return 0;
    }
    // The data file only ever grows by the body's next bytes, so all of it is a prefix of the
    // body, also what was written after the state last was (a killed run loses only what its
    // stream still buffered). The state's length is the least it must hold.
    identity_ = kept;
    length_ = stateLength_ = offered_ = size;
    file_ = std::move(data);
    LogMessage("[Streamer] [Partial] %" PRId64 " of %" PRId64
               " bytes of %s are kept from an earlier run.\n",
               size, kept.total, url_.c_str());
    return offered_;
}

bool PartialDownload::FeedInto(RingBuffer* buffer) {
    if (!file_ || offered_ <= 0)
        return false;
    LogMessage("[Streamer] [Partial] Going on from the %" PRId64 " bytes kept.\n", offered_);
    std::unique_ptr<char[]> chunk(new char[kFeedChunk]);
    int64_t fed = 0;
    bool ok = platform::Seek64(file_.get(), 0, SEEK_SET) == 0;
    while (ok && fed < offered_) {
        const int64_t left = offered_ - fed;
        const size_t want = left < kFeedChunk ? static_cast<size_t>(left) : kFeedChunk;
        const size_t n = fread(chunk.get(), 1, want, file_.get());
        ok = n == want && RingBuffer_write(buffer, chunk.get(), static_cast<int>(n)) >= 0;
        fed += static_cast<int64_t>(n);
    }
    // The stream reads and writes through one position: it must be set between the two.
    ok = ok && platform::Seek64(file_.get(), offered_, SEEK_SET) == 0;
    if (!ok) {
        if (!buffer->closed)
            Discard("its bytes cannot be read back");
        return false;
    }
    keeping_ = true;
    return true;
}

void PartialDownload::StartOver(const BodyIdentity& identity) {
    if (offered_ > 0)
        LogMessage("[Streamer] [Partial] The server's file is not the one kept; starting over.\n");
    identity_ = identity;
    offered_ = 0;
    if (identity.total <= 0) {
        // A body of unknown length cannot be asked for in parts: nothing is worth keeping.
        Close();
        Remove();
        return;
    }
    keeping_ = OpenForWriting(false);
    if (keeping_)
        WriteState();  // the validators are on disk before the first byte is
}

bool PartialDownload::OpenForWriting(bool keepBytes) {
    Close();
    if (!keepBytes) {
        length_ = stateLength_ = 0;
        // The state goes first: a state that outlives its data would describe other bytes.
        platform::DeleteFilePath(statePath_.c_str());
        file_.reset(platform::CreateFileNoFollow(path_.c_str(), false));
    }
    if (!file_) {
        LogMessage("[Streamer] [Partial] %s cannot be written (%s); not keeping the download.\n",
                   path_.c_str(), platform::ErrorText(platform::LastError()).c_str());
        return false;
    }
    return true;
}

void PartialDownload::Append(const void* data, size_t size) {
    if (!keeping_)
        return;
    if (fwrite(data, 1, size, file_.get()) != size) {
        LogMessage("[Streamer] [Partial] %s cannot take more bytes; not keeping the rest.\n",
                   path_.c_str());
        keeping_ = false;
        return;
    }
    length_ += static_cast<int64_t>(size);
    if (length_ - stateLength_ >= kStateEvery)
        WriteState();
}

void PartialDownload::WriteState() {
    // The bytes first, then the state that counts them.
    if (!file_ || fflush(file_.get()) != 0)
        return;
    // The least the data file holds: a state may be older than the bytes, never newer.
    const std::string fresh = statePath_ + ".new";
    platform::FileOwner out(platform::CreateFileNoFollow(fresh.c_str(), false));
    if (!out)
        return;
    const int written =
        fprintf(out.get(), "url=%s\netag=%s\nlast-modified=%s\ntotal=%" PRId64 "\nlength=%" PRId64
                           "\n",
                url_.c_str(), identity_.etag.c_str(), identity_.lastModified.c_str(),
                identity_.total, length_);
    if (written < 0 || platform::CloseFile(out) != 0 ||
        platform::MoveReplace(fresh.c_str(), statePath_.c_str()) != 0) {
        platform::DeleteFilePath(fresh.c_str());
        return;
    }
    stateLength_ = length_;
}

void PartialDownload::Close() {
    if (keeping_ && length_ != stateLength_)
        WriteState();
    keeping_ = false;
    file_.reset();
}

void PartialDownload::Remove() {
    for (const std::string& path : {statePath_, statePath_ + ".new", path_}) {
        if (platform::IsLink(path.c_str()))
            platform::RemoveLink(path.c_str());
        else
            platform::DeleteFilePath(path.c_str());
    }
}

void PartialDownload::Discard(const char* why) {
    Close();
    LogMessage("[Streamer] [Partial] Discarding the kept download %s: %s.\n", path_.c_str(), why);
    Remove();
    offered_ = length_ = stateLength_ = 0;
}
