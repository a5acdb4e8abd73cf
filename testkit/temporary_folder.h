// Folders of a test's own that go when the test does, so that what a test writes lands in no folder anyone
// keeps: not the source tree, not the build tree, not the folder the test program was started in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp), removed with all it holds.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/orvncdet-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
            return;
        }
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // A path in the folder.
    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// A temporary folder that is the current folder while it lives: a command that writes a file named without a
// folder writes it here. The folder the program was in is the current one again afterwards, whatever the
// test's checks found.
class InTemporaryFolder : public TemporaryFolder {
public:
    InTemporaryFolder() {
        std::error_code failed;
        before = std::filesystem::current_path(failed);
        if (failed || path.empty()) {
            ADD_FAILURE() << "cannot move into a temporary folder";
            return;
        }
        std::filesystem::current_path(path, failed);
        if (failed) ADD_FAILURE() << "cannot move into " << path << ": " << failed.message();
    }
    ~InTemporaryFolder() {
        std::error_code ignored;
        if (!before.empty()) std::filesystem::current_path(before, ignored);
    }

private:
    std::filesystem::path before;
};
