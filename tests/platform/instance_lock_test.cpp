/*
 * Tests the per-user named lock and the folder it lives in. Each case points XDG_RUNTIME_DIR at a
 * fresh temporary folder, and SavedVariable puts that variable and TMPDIR back afterwards. The
 * cases check four things: a name has one holder at a time; a process that ends without releasing
 * frees its name; which folder is used when the runtime variable is missing; and that a fallback
 * folder open to all, a symbolic link or a plain file is refused with a problem text naming the
 * path.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// An environment variable as it was before the case, put back after it.
class SavedVariable {
public:
    // Records whether the variable was set at all. That way an unset variable is unset again,
    // rather than being restored as an empty value.
    explicit SavedVariable(const char* name) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
    }
    ~SavedVariable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Members are built in declaration order, so both SavedVariables capture their values before SetUp
// changes them. Destruction runs in reverse, so the variables are restored before the temporary
// folder is removed.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.path();
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    testutil::TempDir folder_{"kavlock"};
    fs::path dir_;
    SavedVariable runtime_{"XDG_RUNTIME_DIR"};
    SavedVariable tmp_{"TMPDIR"};
};

// The second holder's failure reports that the name existed, which separates it from a failure to
// create the lock. After release, the same name can be taken again.
TEST_F(InstanceLock, ANameIsHeldByOneHolderAtATime) {
    platform::NamedMutex first, second;
    ASSERT_TRUE(first.create("kavcfg0"));
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(second.create("kavcfg0"));
    EXPECT_TRUE(second.existed());
    EXPECT_TRUE(second.create("kavcfg1")) << "another name is free";
    first.release();
    EXPECT_FALSE(first.held());
    platform::NamedMutex third;
    EXPECT_TRUE(third.create("kavcfg0"));
}

// _exit in the child skips the destructor of held, so the lock is never released by code. The
// parent can take the name only if ending the process frees it.
TEST_F(InstanceLock, AHolderThatEndsGivesItsNameBack) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedMutex held;
        // The child holds the lock and ends without releasing it, as a crashed copy does.
        _exit(held.create("kavcfg0") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    platform::NamedMutex after;
    EXPECT_TRUE(after.create("kavcfg0"));
}

// With neither variable set, the folder is /tmp/kavcfg-<uid>, made with mode 0700. For example,
// uid 1000 gives /tmp/kavcfg-1000.
TEST_F(InstanceLock, WithoutARuntimeFolderAPrivateOneIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    // The temporary folder's default; a TMPDIR of the user's is followed (the next case).
    unsetenv("TMPDIR");
    const fs::path folder = platform::instanceLockFolder();
    EXPECT_EQ(folder, fs::path("/tmp") / ("kavcfg-" + std::to_string(::getuid())));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// TMPDIR points into the test folder, so the fallback is <dir>/kavcfg-<uid>. Each case first
// removes whatever the previous case left, then prepares that path its own way.
TEST_F(InstanceLock, FallbackFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir_.c_str(), 1);
    const fs::path fallback = dir_ / ("kavcfg-" + std::to_string(::getuid()));
    const fs::path elsewhere = dir_ / "elsewhere";
    struct Case {
        const char* what;
        void (*make)(const fs::path& fallback, const fs::path& elsewhere);
        bool used;
    };
    const Case cases[] = {
        {"missing: made private", [](const fs::path&, const fs::path&) {}, true},
        {"open to all",
         [](const fs::path& f, const fs::path&) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0777);
         },
         false},
        {"a link to a private folder",
         [](const fs::path& f, const fs::path& e) {
             ::mkdir(e.c_str(), 0700);
             // Here the fallback path is itself a link to a private folder, and it must still be
             // refused. What is judged is the path itself, not the target it points to.
             fs::create_directory_symlink(e, f);
         },
         false},
        {"a file", [](const fs::path& f, const fs::path&) { std::ofstream(f) << ""; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fallback);
        fs::remove_all(elsewhere);
        c.make(fallback, elsewhere);
        std::string problem;
        const fs::path folder = platform::instanceLockFolder(problem);
        platform::NamedMutex slot;
        if (c.used) {
            EXPECT_EQ(folder, fallback);
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            // lstat with the 07777 mask also catches setuid, setgid and sticky bits, as well as a
            // link standing where the folder should be.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_TRUE(slot.create("kavcfg0"));
        } else {
            // A refused fallback gives an empty path and a problem text naming the path.
            // NamedMutex then fails without reporting that the name existed, and its error text
            // equals that problem.
            EXPECT_TRUE(folder.empty());
            EXPECT_NE(problem.find(fallback.string()), std::string::npos) << problem;
            EXPECT_FALSE(slot.create("kavcfg0"));
            EXPECT_FALSE(slot.existed());
            EXPECT_EQ(slot.errorText(), problem);
            // The link's target must stay empty, which shows nothing was created through the link.
            EXPECT_TRUE(!fs::is_directory(elsewhere) || fs::is_empty(elsewhere)) << "nothing made in it";
        }
    }
}

}  // namespace
