// brimvale-pack keygen: makes the maker's 4096-bit RSA signing key pair.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "commands.h"
#include "platform.h"
#include "scoped.h"
#include "signer.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack keygen --out NAME [--force] [--quiet]\n"
    "\n"
    "Makes a 4096-bit RSA key (public exponent 65537) from the system's random source and\n"
    "writes two files:\n"
    "  NAME.key      the private key, PEM \"RSA PRIVATE KEY\" (PKCS #1). Keep it secret; pass\n"
    "                it to 'brimvale-pack archive --key NAME.key'. Keys in PEM \"PRIVATE KEY\"\n"
    "                (unencrypted PKCS #8, as 'openssl genrsa' writes them) or in DER are\n"
    "                accepted there too.\n"
    "  NAME.pub.hex  the public key the launcher checks archives with: DER\n"
    "                SubjectPublicKeyInfo as 1100 upper-case hexadecimal digits, no line\n"
    "                break. Give it to 'brimvale-pack wrapper --public-key' and\n"
    "                'brimvale-pack verify --public'.\n"
    "\n"
    "Existing files are not replaced unless --force is given; --quiet prints no summary.\n"
    "Exit status: 0 when both files were written, 1 on an error, 2 for a usage error.\n";

const CommandText kCommand = {"keygen", kUsage, nullptr};

bool Exists(const std::string& path) {
    // The file is opened only for this test; the temporary owner ends with the return statement,
    // before anything is written.
    return platform::FileOwner(platform::OpenFile(path.c_str(), "rb")) != nullptr;
}

// Replaces the whole content of the path. With empty content fwrite writes 0 of 0 bytes, which
// counts as success, so RunKeygen can use an empty write to test the place.
bool WriteAll(const std::string& path, const std::string& content, std::string* error,
              bool secret = false) {
    // A private key must go through OpenPrivateFile, so calls that write one have to pass secret
    // as true; the default is for the public file.
    platform::FileOwner file(secret ? platform::OpenPrivateFile(path.c_str())
                                    : platform::OpenFile(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot write '" + path + "': " + strerror(errno);
        return false;
    }
    bool ok = fwrite(content.data(), 1, content.size(), file.get()) == content.size();
    // CloseFile stands to the left of && so that it runs even after a failed fwrite. Its result
    // counts because buffered bytes may reach the disk only on closing, and a full disk may show
    // up only then.
    ok = platform::CloseFile(file) == 0 && ok;
    if (!ok)
        *error = "writing '" + path + "' failed: " + strerror(errno);
    return ok;
}

}  // namespace

int RunKeygen(int argc, char** argv) {
    std::string name;
    bool force = false, quiet = false;
    // Counting starts at 0 because argv holds just the arguments after the command's name. Help
    // ends the run as soon as it is met, and of several --out options the last one wins.
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (ShowHelp(kCommand, arg))
            return 0;
        if (arg == "--force") {
            force = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--out") {
            // The bound is checked before ++i takes the next argument. That argument becomes the
            // name whatever it looks like, even if it starts with a dash.
            if (i + 1 >= argc)
                return Fail(kCommand, 2, "--out needs a NAME");
            name = argv[++i];
        } else {
            return Fail(kCommand, 2, "unknown argument '" + arg + "'");
        }
    }
    if (name.empty())
        return Fail(kCommand, 2, "--out NAME is required");

    std::string keyPath = name + ".key";
    std::string publicPath = name + ".pub.hex";
    if (!force) {
        // Both names are checked before anything is created, so one existing file is enough to
        // stop the run with the disk unchanged.
        for (const std::string& path : {keyPath, publicPath})
            if (Exists(path))
                return Fail(kCommand, 1, "'" + path + "' exists; use --force to replace it");
    }
    // The new pair is written beside the old one and moved into place only when both files are
    // complete: an existing signing key is never lost to a failed or interrupted run. Creating
    // the private part first also fails on an unwritable place before seconds go into the key.
    const std::string keyPart = keyPath + ".part";
    const std::string publicPart = publicPath + ".part";
    // Used on failures after the private part exists. The public part may not have been made yet,
    // so the results of remove are ignored.
    auto discardParts = [&] {
        remove(keyPart.c_str());
        remove(publicPart.c_str());
    };
    std::string error;
    if (!WriteAll(keyPart, "", &error, true))
        return Fail(kCommand, 1, error);

    // The time runs until the summary is printed, so it includes exporting and writing. The
    // unsigned subtraction stays right if the millisecond counter wraps once in between.
    uint32_t started = platform::TimerMs();
    PrivateKeyPtr key = GenerateSigningKey(kSigningKeyBits, &error);
    if (!key) {
        discardParts();
        return Fail(kCommand, 1, error);
    }
    std::string pem = ExportPrivateKeyPem(key.get());
    std::string publicHex = ExportPublicKeyHex(key.get());
    // The exporters report failure by an empty string. Without this test an empty file could be
    // moved over a working key.
    if (pem.empty() || publicHex.empty()) {
        discardParts();
        return Fail(kCommand, 1, "exporting the new key failed");
    }
    // Overwrites the empty private part made earlier and adds the public one. Both are written and
    // closed before the first move.
    if (!WriteAll(keyPart, pem, &error, true) || !WriteAll(publicPart, publicHex, &error)) {
        discardParts();
        return Fail(kCommand, 1, error);
    }
    if (platform::MoveReplace(keyPart.c_str(), keyPath.c_str()) != 0 ||
        platform::MoveReplace(publicPart.c_str(), publicPath.c_str()) != 0) {
        discardParts();
        return Fail(kCommand, 1,
                    "cannot move the new key into place: " + std::string(strerror(errno)));
    }
    if (!quiet)
        printf(
            "wrote %s (private key, keep it secret) and %s (%zu hexadecimal digits); %d-bit key "
            "made in %u ms\n",
            keyPath.c_str(), publicPath.c_str(), publicHex.size(), PrivateKeyBits(key.get()),
            platform::TimerMs() - started);
    return 0;
}
