// The folder-selection dialog through the test responder: a cancelled dialog, an existing folder
// given in its canonical form, and a missing folder created only after the question says yes.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "platform/dialogs.h"

namespace {

namespace fs = std::filesystem;
using platform::DialogAnswer;

// Each case scripts one typed folder and, only when a question is expected, one answer to it. The
// checks then cover the returned path, the single folder request with its initial folder, how many
// questions were asked, and whether the typed folder exists afterwards.
TEST(FolderDialog, ChoiceIsAnExistingFolderInCanonicalFormOrNothing) {
    testutil::TempDir dir("kavdir");
    fs::create_directories(dir / "a" / "b");
    // missingNo is never made because its answer is No. missingYes lies two levels down ("new"
    // then "deep"), so making it means making its parent too. weakly_canonical gives its expected
    // form even before it exists.
    const std::string missingNo = (dir / "no").string(), missingYes = (dir / "new" / "deep").string();
    struct Case {
        std::string typed;
        bool ask;             // a question is asked
        DialogAnswer answer;  // its answer
        std::string expected;
        bool existsAfter;
    };
    const Case cases[] = {
        {"", false, DialogAnswer::No, "", false},  // cancelled
        {(dir / "a" / ".." / "a" / "b").string(), false, DialogAnswer::No,
         fs::canonical(dir / "a" / "b").string(), true},
        {missingNo, true, DialogAnswer::No, "", false},
        {missingYes, true, DialogAnswer::Yes, fs::weakly_canonical(missingYes).string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::DialogResponder responder;
        responder.answerFolder(c.typed);
        if (c.ask) responder.answer(c.answer);
        EXPECT_EQ(platform::chooseFolder({dir.path().string(), "t"}), c.expected);
        ASSERT_EQ(responder.folderRequests().size(), 1u);
        EXPECT_EQ(responder.folderRequests()[0].initialDir, dir.path().string());
        EXPECT_EQ(responder.asked().size(), c.ask ? 1u : 0u);
        // The cancelled case typed nothing, so there is no path whose existence could be checked.
        if (!c.typed.empty()) {
            EXPECT_EQ(fs::is_directory(c.typed), c.existsAfter);
        }
    }
}

// A typed path naming a file returns nothing and asks no question. Once the responder's scope has
// ended, no handler is left, so the second call also returns an empty choice.
TEST(FolderDialog, AFileIsNoFolderAndWithoutAHandlerNothingIsChosen) {
    testutil::TempDir dir("kavdir");
    testutil::writeBytes(dir / "f", "x");
    {
        platform::DialogResponder responder;
        responder.answerFolder((dir / "f").string());
        EXPECT_EQ(platform::chooseFolder({dir.path().string(), ""}), "");
        EXPECT_TRUE(responder.asked().empty()) << "no creation is offered over a file";
    }
    EXPECT_EQ(platform::chooseFolder({dir.path().string(), ""}), "");
}

}  // namespace
