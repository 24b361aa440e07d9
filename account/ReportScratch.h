#pragma once

#include <filesystem>
#include <memory>

namespace quelm {

// A private folder for one problem report's temporary files (the compressed recording).
// Each is made fresh (mode 0700, an unpredictable name) inside a root folder of the
// user's own, and held by a lock while it lives; it is removed with everything in it
// when it goes. Folders that a run could not remove (a crash, a kill) are removed by
// removeStale() at the next start: only those no live report holds.
class ReportScratch {
public:
    // $XDG_RUNTIME_DIR/quelm-reports when the runtime folder is the user's own and
    // private, else $XDG_CACHE_HOME/quelm/reports (~/.cache/quelm/reports).
    static std::filesystem::path defaultRoot();
    // A fresh folder under `root`, which is made (0700) when missing. Nothing when root
    // is not a real folder of this user's, or it is open to others and can't be closed.
    static std::unique_ptr<ReportScratch> create(const std::filesystem::path& root);
    // Removes the folders under `root` that no live report holds; failures are ignored.
    static void removeStale(const std::filesystem::path& root);

    ~ReportScratch();
    ReportScratch(const ReportScratch&) = delete;
    ReportScratch& operator=(const ReportScratch&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    ReportScratch(std::filesystem::path folder, int lock) : folder_(std::move(folder)), lock_(lock) {}

    std::filesystem::path folder_;
    int lock_ = -1;  // the folder, open and flock()ed while this lives
};

}  // namespace quelm
