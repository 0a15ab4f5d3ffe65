/*
 * Compresses a byte stream into a file with liblzma, as legacy .lzma or as .xz with one or several
 * threads. CompressedFile_open starts the encoder and creates the file, CompressedFile_write
 * pushes data through RunEncoder, and CompressedFile_close flushes the encoder and completes the
 * file; CompressedFile_abandon drops the work and deletes the file. For .lzma the code writes the
 * header itself, because the raw encoder produces none, and fills in the decoded size at the end.
 */
#include "compressor.h"

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "scoped.h"

namespace {

constexpr size_t kCodecChunk = 1 << 16;
// One properties byte, four of dictionary size and eight of decoded size.
constexpr int kLzmaHeaderSize = 13;
// Goes into both the encoder options and the header, which must agree for the file to decode.
constexpr uint32_t kLzmaDictionary = 8u << 20;

bool WriteOut(CompressedFile* compressed, size_t count) {
    if (count == 0)
        return true;
    if (fwrite(compressed->out.get(), 1, count, compressed->file.get()) != count) {
        compressed->error = "cannot write " + compressed->path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// Each round offers an empty output buffer and writes out what the encoder put there. LZMA_RUN is
// done once the input is used up, though the encoder may keep data back for later; LZMA_FINISH
// goes on until the stream's end is reported.
bool RunEncoder(CompressedFile* compressed, lzma_action action) {
    for (;;) {
        compressed->stream.next_out = compressed->out.get();
        compressed->stream.avail_out = kCodecChunk;
        lzma_ret ret = lzma_code(&compressed->stream, action);
        if (!WriteOut(compressed, kCodecChunk - compressed->stream.avail_out))
            return false;
        if (ret == LZMA_STREAM_END)
            return true;
        if (ret != LZMA_OK) {
            compressed->error = "compression failed (liblzma code " + std::to_string(ret) + ")";
            return false;
        }
        if (action == LZMA_RUN && compressed->stream.avail_in == 0)
            return true;
    }
}

}  // namespace

bool CompressedFile_open(CompressedFile* compressed, const std::string& path,
                         ArchiveCompression format, int threads, uint64_t blockSize) {
    compressed->path = path;
    compressed->format = format;
    compressed->uncompressed = 0;
    compressed->out.reset(new uint8_t[kCodecChunk]);
    compressed->stream = LZMA_STREAM_INIT;
    lzma_ret ret;
    if (format == ArchiveCompression::kLzma) {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 6)) {
            compressed->error = "liblzma lacks preset 6";
            return false;
        }
        options.dict_size = kLzmaDictionary;
        // These three values are repeated in the header's properties byte, so a change here needs
        // the same change there.
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        // No end marker: the header states the exact size (patched in when the file is closed),
        // and a stream with both trips liblzma's decoder when its input arrives in small pieces.
        options.ext_flags = 0;
        options.ext_size_low = UINT32_MAX;
        options.ext_size_high = UINT32_MAX;
        // The LZMA_VLI_UNKNOWN entry ends the filter list.
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        ret = lzma_raw_encoder(&compressed->stream, filters);
    } else if (format == ArchiveCompression::kXzBlocks) {
        lzma_mt options;
        // Zeroing also clears the reserved fields, which liblzma requires, and leaves the timeout
        // off.
        memset(&options, 0, sizeof options);
        options.threads = static_cast<uint32_t>(threads > 0 ? threads : platform::ProcessorCount());
        options.block_size = blockSize;
        options.preset = 6;
        options.check = LZMA_CHECK_CRC64;
        ret = lzma_stream_encoder_mt(&compressed->stream, &options);
    } else {
        // A single-threaded .xz stream; `threads` and `blockSize` play no part here, nor for
        // .lzma.
        ret = lzma_easy_encoder(&compressed->stream, 6, LZMA_CHECK_CRC64);
    }
    // The encoder is started before the file is created, so a failure here leaves an existing file
    // at `path` untouched.
    if (ret != LZMA_OK) {
        compressed->error = "cannot start the encoder (liblzma code " + std::to_string(ret) + ")";
        lzma_end(&compressed->stream);
        return false;
    }
    compressed->file.reset(platform::OpenFile(path.c_str(), "wb"));
    if (!compressed->file) {
        compressed->error = "cannot create " + path + ": " + strerror(errno);
        lzma_end(&compressed->stream);
        return false;
    }
    if (format == ArchiveCompression::kLzma) {
        // The legacy header: properties (lc 3, lp 0, pb 2), dictionary size, decoded size.
        uint8_t header[kLzmaHeaderSize] = {(2 * 5 + 0) * 9 + 3};
        // Lowest byte first: 8 MiB is 0x00800000, stored as 00 00 80 00. The properties byte
        // before it is (2 * 5 + 0) * 9 + 3 = 93.
        for (int i = 0; i < 4; ++i)
            header[1 + i] = static_cast<uint8_t>(kLzmaDictionary >> (8 * i));
        // Eight FF bytes mean "size unknown" in this format and hold the place until
        // CompressedFile_close knows the total.
        for (int i = 5; i < kLzmaHeaderSize; ++i)
            header[i] = 0xFF;
        if (fwrite(header, 1, sizeof header, compressed->file.get()) != sizeof header) {
            compressed->error = "cannot write " + path + ": " + strerror(errno);
            CompressedFile_abandon(compressed);
            return false;
        }
    }
    return true;
}

bool CompressedFile_write(CompressedFile* compressed, const uint8_t* data, size_t length) {
    // The encoder only borrows `data`; on success RunEncoder returns with the input used up, so
    // the caller may reuse the buffer.
    compressed->stream.next_in = data;
    compressed->stream.avail_in = length;
    // Adds up the decoded size that the .lzma header needs at the end.
    compressed->uncompressed += length;
    return RunEncoder(compressed, LZMA_RUN);
}

bool CompressedFile_close(CompressedFile* compressed) {
    compressed->stream.next_in = nullptr;
    compressed->stream.avail_in = 0;
    bool ok = RunEncoder(compressed, LZMA_FINISH);
    // The encoder is released whether or not the flush worked.
    lzma_end(&compressed->stream);
    if (ok && compressed->format == ArchiveCompression::kLzma) {
        // The header states the exact size, so the decoder ends the moment the last byte is out.
        uint8_t size[8];
        // A total of 300 bytes is 0x12C and is stored as 2C 01 followed by six zero bytes.
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<uint8_t>(compressed->uncompressed >> (8 * i));
        // Bytes 5..12 of the 13-byte header: the decoded size, little-endian.
        if (platform::Seek64(compressed->file.get(), 5, SEEK_SET) != 0 ||
            fwrite(size, 1, sizeof size, compressed->file.get()) != sizeof size) {
            compressed->error = "cannot write the header of " + compressed->path;
            ok = false;
        }
    }
    // The file is closed even after an earlier failure. Buffered data may reach the disk only now,
    // so a failing close counts as a failed write, but it does not replace an earlier error.
    if (platform::CloseFile(compressed->file) != 0 && ok) {
        compressed->error = "cannot write " + compressed->path + ": " + strerror(errno);
        ok = false;
    }
    return ok;
}

void CompressedFile_abandon(CompressedFile* compressed) {
    lzma_end(&compressed->stream);
    // Without an open file nothing is deleted, so a path that could not be created is left alone.
    if (compressed->file) {
        compressed->file.reset();  // closed first: Windows deletes no open file
        platform::DeleteFilePath(compressed->path.c_str());
    }
}

// The sink holds a bare pointer, so `compressed` must outlive it and stay in place. When it
// returns false, the cause is in `compressed->error`.
ArchiveSink CompressedFile_sink(CompressedFile* compressed) {
    return [compressed](const uint8_t* data, size_t length) {
        return CompressedFile_write(compressed, data, length);
    };
}
