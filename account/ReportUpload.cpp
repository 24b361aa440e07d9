/*
 * Carries one report through a chain of asynchronous steps: the recording is exported and uploaded
 * when there is one, the transcript is uploaded when it can be read, then the row is inserted.
 * Each step's callback starts the next, and the shared Run carries the folder, the scratch folder,
 * the row being filled in and the completion. Every callback holds a weak_ptr to life_ and returns
 * at once if this object is gone. runs_ only observes the runs, so the destructor can drop their
 * scratch folders.
 */
#include "account/ReportUpload.h"

#include "account/FileBytes.h"
#include "account/ReportAudio.h"
#include "account/ReportScratch.h"
#include "account/UuidText.h"
#include "engine/Uuid.h"

#include <system_error>

namespace quelm {

// The state of one report. Each pending callback holds it, so it lives until the last of them has
// run.
struct ReportUpload::Run {
    std::string folder;  // <user>/<report>
    std::unique_ptr<ReportScratch> scratch;
    ReportRow row;
    std::optional<std::filesystem::path> audio;
    std::optional<std::filesystem::path> transcript;
    Done done;
};

namespace {

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

ReportUpload::ReportUpload(BackendClient& client, Scheduler& scheduler, Exporter exporter,
                           std::optional<std::string> build, std::filesystem::path scratchRoot)
    : client_(client),
      scheduler_(scheduler),
      exporter_(std::move(exporter)),
      build_(build && !build->empty() ? *build : "?"),
      scratchRoot_(std::move(scratchRoot)) {}

ReportUpload::~ReportUpload() {
    // A report still under way (the program quits during an upload) leaves no copy behind.
    for (auto& weak : runs_)
        if (auto run = weak.lock()) run->scratch.reset();
}

// The scratch folder is dropped before `done` runs, so a failed report leaves no compressed copy
// behind.
void ReportUpload::fail(const std::shared_ptr<Run>& run, AccountError error) {
    run->scratch.reset();
    run->done(std::move(error));
}

void ReportUpload::send(const std::optional<std::string>& userId, std::string note,
                        std::optional<std::filesystem::path> audio, std::optional<std::filesystem::path> transcript,
                        Done done) {
    // When signed out, the error goes through the scheduler, so `done` is not called from within
    // send.
    if (!userId) {
        std::weak_ptr<int> alive = life_;
        scheduler_.post([alive, done = std::move(done)] {
            if (!alive.expired() && done)
                done(AccountError::make(AccountError::Kind::authenticationRequired,
                                        "You need to be signed in to send a report."));
        });
        return;
    }
    auto run = std::make_shared<Run>();
    // A folder of this report's own: a retry never meets the objects of an earlier try.
    run->folder = lowerAscii(*userId) + "/" + Uuid::generate().toString();
    // The row carries the id in upper case, while the storage folder uses it in lower case.
    run->row.userId = upperAscii(*userId);
    if (!note.empty()) run->row.note = std::move(note);
    run->row.build = build_;
    run->audio = std::move(audio);
    run->transcript = std::move(transcript);
    run->done = done ? std::move(done) : [](std::optional<AccountError>) {};
    // Finished runs are pruned before the new one is added, so the list only grows with reports
    // still under way.
    std::erase_if(runs_, [](const std::weak_ptr<Run>& r) { return r.expired(); });
    runs_.push_back(run);
    if (run->audio) {
        sendRecording(run);
    } else {
        sendTranscript(run);
    }
}

void ReportUpload::sendRecording(const std::shared_ptr<Run>& run) {
    std::weak_ptr<int> alive = life_;
    // Without a scratch root, no scratch folder is made and the exporter receives an empty folder
    // path.
    if (!scratchRoot_.empty()) {
        run->scratch = ReportScratch::create(scratchRoot_);
        if (!run->scratch) {
            // This failure is posted as well, so `done` is not called from within send.
            scheduler_.post([this, alive, run] {
                if (!alive.expired())
                    fail(run, AccountError::make(AccountError::Kind::exportFailed, ReportAudio::prepareFailedMessage));
            });
            return;
        }
    }
    const auto folder = run->scratch ? run->scratch->folder() : std::filesystem::path();
    exporter_(*run->audio, folder, [this, alive, run](Result<std::filesystem::path> m4a) {
        if (alive.expired()) return;
        if (!m4a) {
            fail(run, m4a.error());
            return;
        }
        auto file = m4a.value();
        auto path = run->folder + "/" + file.filename().string();
        BackendClient::FileOptions options;
        options.contentType = "audio/mp4";
        client_.uploadFile(bucket, path, file, options, [this, alive, run, file, path](Result<BackendClient::Upload> up) {
            if (alive.expired()) return;
            if (!up) {
                // The compressed file is removed whether or not the upload worked.
                removeQuietly(file);
                fail(run, up.error());
                return;
            }
            client_.createSignedUrl(bucket, path, linkLifetime, [this, alive, run, file, path](Result<std::string> link) {
                if (alive.expired()) return;
                // A missing link only costs the row its URL; the object is stored.
                if (link) run->row.audioUrl = link.value();
                removeQuietly(file);
                run->scratch.reset();
                run->row.audioPath = path;
                sendTranscript(run);
            });
        });
    });
}

void ReportUpload::sendTranscript(const std::shared_ptr<Run>& run) {
    if (!run->transcript) {
        insertRow(run);
        return;
    }
    auto bytes = readFileBytes(*run->transcript);
    // An unreadable transcript is left out instead of failing the report, and the row is still
    // inserted.
    if (!bytes) {
        insertRow(run);
        return;
    }
    auto path = run->folder + "/" + run->transcript->filename().string();
    BackendClient::FileOptions options;
    options.contentType = "text/plain";
    std::weak_ptr<int> alive = life_;
    client_.upload(bucket, path, std::move(*bytes), options, [this, alive, run, path](Result<BackendClient::Upload> up) {
        if (alive.expired()) return;
        if (!up) {
            // A failed transcript upload ends the report; no row is inserted.
            run->done(up.error());
            return;
        }
        client_.createSignedUrl(bucket, path, linkLifetime, [this, alive, run, path](Result<std::string> link) {
            if (alive.expired()) return;
            if (link) run->row.transcriptUrl = link.value();
            run->row.transcriptPath = path;
            insertRow(run);
        });
    });
}

void ReportUpload::insertRow(const std::shared_ptr<Run>& run) {
    std::weak_ptr<int> alive = life_;
    // The insert's result becomes the report's result: no error means the report was sent.
    client_.insert(table, run->row.toJson(), [alive, run](std::optional<AccountError> error) {
        if (alive.expired()) return;
        run->done(std::move(error));
    });
}

}  // namespace quelm
