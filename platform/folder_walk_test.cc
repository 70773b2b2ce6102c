/*
 * Runs FolderWalk over folder trees held in memory and checks which files, folders, refused links
 * and failures come out, without touching a disk. A fake layer answers the walk's calls from a map
 * and lets each copied file append its relative path when its pool task runs, while a recording
 * observer keeps what the walk reports. A plan's files are read from the observer and a copy's
 * from the layer, so the two can be compared. The pool must be waited on before either the copied
 * files or the error text are read. The tests cover the rules on single trees, the count of copies
 * kept across runs, and the first step on the source itself.
 */
#include "platform/folder_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A delivery as the walk's primitives see it: folders by their real path,
// each with its listing. A link names the real folder or file it leads to;
// one that leads nowhere fails to resolve. Neither system can make every
// case here (Wine makes no links at all), so the rules are held to them on
// this tree.
struct FakeEntry {
  std::string name;
  ListedKind kind;
  std::string leads_to = {};  // a link's target: a folder's path, or "file"
};
using Tree = std::map<std::string, std::vector<FakeEntry>>;

// Folders carry two paths: the real one, which keys the tree and serves as the identity, and the
// shown one, which follows the names the walk came by. Each HeldFolder the walk gets from this
// layer is made by Root or Enter as a Folder, which is what makes the static_casts below valid.
class FakeLayer : public WalkLayer {
 public:
  // Only a reference is kept, so the tree must outlive the layer.
  explicit FakeLayer(const Tree& tree) : tree_(tree) {}

  std::unique_ptr<HeldFolder> Root(const std::string& path) {
    auto folder = std::make_unique<Folder>();
    folder->real = folder->shown = path;
    folder->id = path;
    folder->target_made = true;
    return folder;
  }

  bool List(HeldFolder& held, std::string*) override {
    Folder& folder = static_cast<Folder&>(held);
    // The lookup throws for a path the tree lacks, so each folder a case lets the walk enter needs
    // its own listing, even one reached by a link.
    for (const FakeEntry& e : tree_.at(folder.real)) {
      folder.entries.push_back({e.name, {}, e.kind});
      // Kept in step with the entries: the index the walk hands back to Resolve or Enter picks the
      // same item from both lists. Reordering one without the other would make a link resolve to
      // another entry's target.
      folder.fakes.push_back(e);
    }
    return true;
  }
  void LookInTarget(HeldFolder& folder, std::vector<TargetLook>* looks) override {
    looks->assign(folder.entries.size(), TargetLook{});
  }
  bool Resolve(HeldFolder& held, std::size_t index, bool* is_folder, std::string* err,
               CopyFailure* failure) override {
    const FakeEntry& e = static_cast<Folder&>(held).fakes[index];
    // An empty target is the dangling link; the text "file" means a link to a file, and anything
    // else is taken as a folder's path in the tree.
    if (e.leads_to.empty()) {
      *err = e.name + " leads to nothing";
      *failure = CopyFailure::kLinkDangling;
      return false;
    }
    *is_folder = e.leads_to != "file";
    return true;
  }
  // Makes the child folder without a look at the tree; a missing listing shows up only when List
  // is called on it.
  std::unique_ptr<HeldFolder> Enter(HeldFolder& held, std::size_t index, Reached reached,
                                    bool* made, std::string*) override {
    const Folder& parent = static_cast<Folder&>(held);
    const FakeEntry& e = parent.fakes[index];
    auto folder = std::make_unique<Folder>();
    // A link jumps to its target while the shown path keeps the link's name. For "up" in src/sub
    // leading to "src", real becomes "src" and shown becomes "src/sub/up".
    folder->real = reached == Reached::kLink ? e.leads_to : parent.real + "/" + e.name;
    folder->shown = parent.shown + "/" + e.name;
    // The real path is the identity, so a folder reached by two links counts as one, and a link
    // back to "src" carries the same id that Root gave it.
    folder->id = folder->real;
    *made = folder->target_made = true;
    return folder;
  }
  // Planning a file succeeds whatever the entry, so failures in a plan of a folder's entries come
  // from the walk's own rules or from Resolve.
  bool PlanFile(HeldFolder&, std::size_t, bool, std::uint64_t* size, bool* replaced,
                std::string*, CopyFailure*) override {
    *size = 1;
    *replaced = false;
    return true;
  }
  void CopyFile(HeldFolder&, std::size_t, bool, const std::string& relative,
                CopyPool& pool) override {
    // The task owns its copy of the path, since it may run after this call returns, but it holds
    // the layer by pointer, so the layer must outlive the pool's work. The list is appended to
    // without a lock, so the tasks must not run at the same time.
    pool.Add([this, relative](std::string*) {
      copied.push_back(relative);
      return true;
    });
  }
  // The index npos asks for the folder itself, any other for that entry below it. The shown path
  // is used, so messages name the way the walk came and not where a link leads.
  std::string SourceShown(const HeldFolder& held, std::size_t index) override {
    const Folder& folder = static_cast<const Folder&>(held);
    return index == std::string::npos ? folder.shown
                                      : folder.shown + "/" + folder.entries[index].name;
  }
  std::string TargetShown(const HeldFolder&) override { return "target"; }
  // Size and replaced are filled in even when the plan fails, so the return value alone says
  // whether they count.
  bool PlanRootFile(std::uint64_t* size, bool* replaced, std::string* err,
                    CopyFailure* failure) override {
    *size = 1;
    *replaced = false;
    if (file_fails) {
      *failure = CopyFailure::kSpecialFile;
      *err = "src is not a regular file";
    }
    return !file_fails;
  }
  // Whether the target was made is told before either return, so a root that fails to open can
  // still have left a folder behind. The source not being a folder wins over its not opening when
  // the message is chosen.
  std::unique_ptr<HeldFolder> OpenRoot(bool* made, std::string* err) override {
    // Counted before the checks, so a refused call counts too.
    ++opened;
    *made = target_made;
    if (!is_folder || !opens) {
      *err = is_folder ? "cannot read folder src" : "src is not a folder";
      return nullptr;
    }
    return Root("src");
  }

  std::vector<std::string> copied;  // by the copy, in order
  // The copy's own source "src": what it is, whether it opens, whether its
  // plan as one file fails, whether its target is made; |opened| counts
  // OpenRoot's calls.
  bool is_folder = true, opens = true, file_fails = false, target_made = true;
  int opened = 0;

 private:
  struct Folder : HeldFolder {
    std::string real, shown;
    std::vector<FakeEntry> fakes;
  };
  // Not owned; see the constructor.
  const Tree& tree_;
};

// What the observer heard of one walk.
struct Heard : CopyObserver {
  // The views handed to the observer are copied into strings here, so what was heard can be
  // compared after the walk has ended.
  std::vector<std::string> files, folders, links_back;
  std::vector<std::pair<std::string, CopyFailure>> failures;  // a plan's
  void FileCopied(std::string_view relative, std::uint64_t, std::string_view, CopyOutcome,
                  std::string_view) override {
    files.emplace_back(relative);
  }
  void FolderCreated(std::string_view relative) override {
    folders.emplace_back(relative);
  }
  void LinkBackNotFollowed(std::string_view relative) override {
    links_back.emplace_back(relative);
  }
  void WouldFail(std::string_view relative, std::string_view, CopyFailure kind) override {
    failures.emplace_back(relative, kind);
  }
};

struct Walked {
  std::vector<std::string> files;  // the plan's, or the copy's
  std::vector<std::string> folders, links_back;
  std::vector<std::pair<std::string, CopyFailure>> failures;  // the plan's
  std::string errs;                                           // as the copy reports them
};

// Walks the tree once from "src" with a layer, observer and count of copies of its own, so a plan
// and a copy of the same tree start from the same state.
Walked Walk(const Tree& tree, FolderWalk::Mode mode) {
  FakeLayer layer(tree);
  Heard heard;
  CopyReports reports;
  reports.Set(&heard);
  FolderCopies copies;
  FolderWalk walk(mode, layer, reports, copies);
  CopyPool pool(0);
  // The root folder is a temporary that is gone once this statement ends. The fake's copy tasks
  // can run later because they hold only the layer and a path.
  walk.Run(*layer.Root("src"), pool);
  Walked walked;
  // Must come before the copied files are read, as they are recorded by the pool's tasks.
  pool.Wait(&walked.errs);
  // The fake's CopyFile tells the observer nothing, so a copy's files are found in the layer
  // instead.
  walked.files = mode == FolderWalk::Mode::kPlan ? heard.files : layer.copied;
  walked.folders = heard.folders;
  walked.links_back = heard.links_back;
  walked.failures = heard.failures;
  return walked;
}

// |depth| folders "d" one in another below "src", a file in the deepest.
Tree Nested(int depth) {
  Tree tree;
  std::string path = "src";
  for (int level = 0; level < depth; ++level) {
    tree[path] = {{"d", ListedKind::kFolder}};
    path += "/d";
  }
  tree[path] = {{"deepest.txt", ListedKind::kFile}};
  return tree;
}

// Builds the relative path as the walk reports it, with backslashes, where the tree's own keys use
// slashes: a depth of 2 and "x" give d\d\x.
std::string Below(int depth, const std::string& name) {
  std::string relative;
  for (int level = 0; level < depth; ++level) relative += "d\\";
  return relative + name;
}

// Each rule of the walk on a small tree, and the plan taking every decision
// the copy takes: the same files, folders and failures, in the same order.
TEST(FolderWalk, TheRulesHoldAndThePlanIsWhatTheCopyDoes) {
  // Some expectations follow from byte order and bounds. "SUB" sorts before "Sub" and "sub", so
  // the file wins and neither folder is entered, which leaves x.txt and y.txt out. Nine links to
  // "pool" give eight copies and a failure for l9. With 129 nested folders the refused one is the
  // last "d", which has 128 others above it.
  const struct {
    const char* name;
    Tree tree;
    std::vector<std::string> files;
    // The kinds are compared with the plan's; for the copy, the number of entries here must equal
    // the number of lines in its error text.
    std::vector<std::pair<std::string, CopyFailure>> failures;
    std::vector<std::string> links_back = {};
    std::string err_holds = {};
  } cases[] = {
      {"a link back to an enclosing folder is made, and stays empty",
       {{"src", {{"a.txt", ListedKind::kFile}, {"sub", ListedKind::kFolder}}},
        {"src/sub", {{"up", ListedKind::kLink, "src"}, {"b.txt", ListedKind::kFile}}}},
       {"a.txt", "sub\\b.txt"},
       {},
       {"sub\\up"}},
      {"a folder linked from elsewhere is copied under each name",
       {{"src",
         {{"one", ListedKind::kLink, "shared"}, {"two", ListedKind::kLink, "shared"}}},
        {"shared", {{"s.txt", ListedKind::kFile}}}},
       {"one\\s.txt", "two\\s.txt"},
       {}},
      {"a folder reached more than the bound is copied no more",
       {{"src",
         {{"l1", ListedKind::kLink, "pool"},
          {"l2", ListedKind::kLink, "pool"},
          {"l3", ListedKind::kLink, "pool"},
          {"l4", ListedKind::kLink, "pool"},
          {"l5", ListedKind::kLink, "pool"},
          {"l6", ListedKind::kLink, "pool"},
          {"l7", ListedKind::kLink, "pool"},
          {"l8", ListedKind::kLink, "pool"},
          {"l9", ListedKind::kLink, "pool"}}},
        {"pool", {{"p.txt", ListedKind::kFile}}}},
       {"l1\\p.txt", "l2\\p.txt", "l3\\p.txt", "l4\\p.txt", "l5\\p.txt", "l6\\p.txt",
        "l7\\p.txt", "l8\\p.txt"},
       {{"l9", CopyFailure::kLinkFanOut}},
       {},
       "src/l9 is reached through links, or listed, more than 8 times"},
      {"names Windows cannot make, special files and dangling links fail, each its own "
       "kind, and the walk goes on",
       {{"src",
         {{"a?.txt", ListedKind::kFile},
          {"fifo", ListedKind::kSpecial},
          {"gone", ListedKind::kLink},
          {"MODULE~1.TXT", ListedKind::kFile},
          {"ok.txt", ListedKind::kFile},
          {"to-file", ListedKind::kLink, "file"}}}},
       {"ok.txt", "to-file"},
       {{"a?.txt", CopyFailure::kName},
        {"fifo", CopyFailure::kSpecialFile},
        {"gone", CopyFailure::kLinkDangling},
        {"MODULE~1.TXT", CopyFailure::kName}},
       {},
       "src/fifo is not a regular file"},
      {"of names that differ only in case the first by its bytes is copied, whatever "
       "the listing's order",
       {{"src",
         {{"a.txt", ListedKind::kFile},
          {"A.txt", ListedKind::kFile},
          {"Sub", ListedKind::kFolder},
          {"sub", ListedKind::kFolder},
          {"SUB", ListedKind::kFile},
          {"b.txt", ListedKind::kFile}}},
        {"src/Sub", {{"x.txt", ListedKind::kFile}}},
        {"src/sub", {{"y.txt", ListedKind::kFile}}}},
       {"A.txt", "SUB", "b.txt"},
       {{"a.txt", CopyFailure::kCaseCollision},
        {"Sub", CopyFailure::kCaseCollision},
        {"sub", CopyFailure::kCaseCollision}},
       {},
       "src/a.txt differs only in case from A.txt"},
      {"a file 128 folders deep is copied", Nested(128), {Below(128, "deepest.txt")}, {}},
      {"a folder 129 deep is not, and the copy names it",
       Nested(129),
       {},
       {{Below(128, "d"), CopyFailure::kOther}},
       {},
       "folders nested too deep below src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked plan = Walk(c.tree, FolderWalk::Mode::kPlan);
    const Walked copy = Walk(c.tree, FolderWalk::Mode::kCopy);
    EXPECT_EQ(plan.files, c.files);
    EXPECT_EQ(plan.failures, c.failures);
    EXPECT_EQ(plan.links_back, c.links_back);
    // From here on the copy is compared with the plan and not with the table, so a decision taken
    // in only one mode shows up as a difference.
    EXPECT_EQ(copy.files, plan.files);
    EXPECT_EQ(copy.folders, plan.folders);
    EXPECT_EQ(copy.links_back, plan.links_back);
    EXPECT_EQ(copy.errs, plan.errs);
    // One failure a line, in the order of the walk.
    std::size_t lines = 0;
    // Counts one line for a text that is not empty and one more for each line break after its
    // first character: "x\ny" gives 2. An empty text skips the loop and gives 0.
    for (std::size_t at = 0; !copy.errs.empty() && at != std::string::npos;
         at = copy.errs.find('\n', at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.failures.size()) << copy.errs;
    if (!c.err_holds.empty()) {
      EXPECT_NE(copy.errs.find(c.err_holds), std::string::npos) << copy.errs;
    }
  }
}

// The bound counts over the run: listing the folder again in a second copy
// (a course that lists it twice) does not start it afresh.
TEST(FolderWalk, CopiesOfAFolderAreCountedOverTheRun) {
  const Tree tree = {{"src", {{"a.txt", ListedKind::kFile}}}};
  FakeLayer layer(tree);
  CopyReports reports;
  // Lives across all the runs below, while each run gets a fresh pool; this is what carries the
  // count from one run to the next.
  FolderCopies copies;
  FolderWalk walk(FolderWalk::Mode::kCopy, layer, reports, copies);
  std::string errs;
  // Runs up to the bound itself, which must still succeed. The root is counted at each run by its
  // id, "src", though Root makes a new object every time.
  for (unsigned run = 1; run <= kMaxCopiesOfAFolder; ++run) {
    CopyPool pool(0);
    walk.Run(*layer.Root("src"), pool);
    EXPECT_TRUE(pool.Wait(&errs)) << errs;
  }
  CopyPool pool(0);
  walk.Run(*layer.Root("src"), pool);
  // One run past the bound: it must fail and, as the size check below shows, add no file to those
  // copied.
  EXPECT_FALSE(pool.Wait(&errs));
  EXPECT_NE(errs.find("more than 8 times"), std::string::npos) << errs;
  EXPECT_EQ(layer.copied.size(), kMaxCopiesOfAFolder);
  // Clearing the counts lets the same walk copy the folder again, so the refusal came from them
  // and not from state in the walk or the layer.
  copies.Clear();
  CopyPool again(0);
  walk.Run(*layer.Root("src"), again);
  EXPECT_TRUE(again.Wait(&errs)) << errs;
}

// The copy's own source, as a layer found it (FakeLayer's root fields): the
// root step is the walk's, the same for either layer.
TEST(FolderWalk, TheRootStepIsTheWalks) {
  using Mode = FolderWalk::Mode;
  const Tree tree = {{"src", {{"a.txt", ListedKind::kFile}}}};
  struct Case {
    const char* what;
    Mode mode;
    RootSource source;
    bool opens, file_fails, target_made;
    // An empty string here, or in the failures, is the relative path of the root itself, as
    // distinct from an empty list, which means nothing was reported.
    std::vector<std::string> files, folders;
    std::vector<std::pair<std::string, CopyFailure>> failures;  // a plan's
    std::string errs;
    // How often the walk must have called OpenRoot: 0 for a source that could not be opened and
    // for a file that is only planned, 1 once the source is treated as a folder.
    int opened;
  };
  const std::vector<Case> cases = {
      {"unreadable, planned: the layer's kind",
       Mode::kPlan,
       RootSource::kUnopened,
       true,
       false,
       true,
       {},
       {},
       {{"", CopyFailure::kLinkOutside}},
       "outside",
       0},
      {"unreadable, copied",
       Mode::kCopy,
       RootSource::kUnopened,
       true,
       false,
       true,
       {},
       {},
       {},
       "outside",
       0},
      {"a file, planned as the copy of a file",
       Mode::kPlan,
       RootSource::kFile,
       true,
       false,
       true,
       {""},
       {},
       {},
       "",
       0},
      {"a file that would fail, planned",
       Mode::kPlan,
       RootSource::kFile,
       true,
       true,
       true,
       {},
       {},
       {{"", CopyFailure::kSpecialFile}},
       "src is not a regular file",
       0},
      {"a file, copied as a folder: refused by the layer",
       Mode::kCopy,
       RootSource::kFile,
       true,
       false,
       false,
       {},
       {},
       {},
       "src is not a folder",
       1},
      {"a folder, planned",
       Mode::kPlan,
       RootSource::kFolder,
       true,
       false,
       true,
       {"a.txt"},
       {""},
       {},
       "",
       1},
      {"a folder, copied",
       Mode::kCopy,
       RootSource::kFolder,
       true,
       false,
       true,
       {"a.txt"},
       {""},
       {},
       "",
       1},
      {"a folder whose target was made before it failed",
       Mode::kCopy,
       RootSource::kFolder,
       false,
       false,
       true,
       {},
       {""},
       {},
       "cannot read folder src",
       1},
      {"a folder that failed before its target was made",
       Mode::kPlan,
       RootSource::kFolder,
       false,
       false,
       false,
       {},
       {},
       {{"", CopyFailure::kOther}},
       "cannot read folder src",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLayer layer(tree);
    // False for an unopened source as well as for a file, but it only matters where OpenRoot is
    // called, as when a file is copied as though it were a folder.
    layer.is_folder = c.source == RootSource::kFolder;
    layer.opens = c.opens;
    layer.file_fails = c.file_fails;
    // Set apart from whether the root opens: a target made before the failure must still be
    // reported as a folder created, and one not made must not.
    layer.target_made = c.target_made;
    Heard heard;
    CopyReports reports;
    reports.Set(&heard);
    FolderCopies copies;
    FolderWalk walk(c.mode, layer, reports, copies);
    CopyPool pool(0);
    // The text and kind passed here belong to the unopened source. The other cases pass them too,
    // and their expected errors and failures show that the layer's own are reported instead.
    walk.RunRoot(c.source, pool, "src lies outside the delivery folder; not followed",
                 CopyFailure::kLinkOutside);
    std::string errs;
    // Wait must return true just where no error text is expected. This carries the cases that
    // succeed, since the search below finds an empty text in any string.
    EXPECT_EQ(pool.Wait(&errs), c.errs.empty()) << errs;
    EXPECT_NE(errs.find(c.errs), std::string::npos) << errs;
    EXPECT_EQ(c.mode == Mode::kPlan ? heard.files : layer.copied, c.files);
    EXPECT_EQ(heard.folders, c.folders);
    EXPECT_EQ(heard.failures, c.failures);
    EXPECT_EQ(layer.opened, c.opened);
  }
}

}  // namespace
