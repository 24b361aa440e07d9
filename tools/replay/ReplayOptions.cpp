/*
 * Turns the command line of quelm-replay into a ReplayOptions value, or into nothing with a
 * message in `error`. parse walks the arguments once, left to right, and takes each option's value
 * from the argument after it. The first bare argument is the audio file. After the walk it settles
 * what depends on the whole line: the timeline path beside the audio when no --service came,
 * realtime for HTTP, and whether --sim-options fits the service. usage gives the text that main
 * prints after an error or for --help.
 */
#include "tools/replay/ReplayOptions.h"

#include <charconv>
#include <filesystem>

namespace quelm::replay {

namespace {

// True only when the whole text is a number: from_chars must succeed and must stop at the end. So
// "0.4s" and "" both fail.
bool number(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool isLoopbackHttp(const std::string& url) {
    for (const char* prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        const std::string p = prefix;
        // rfind(p, 0) == 0 is a starts-with test, because it only looks for p at position 0.
        if (url.rfind(p, 0) == 0 && (url.size() == p.size() || url[p.size()] == ':' || url[p.size()] == '/'))
            return true;
    }
    return false;
}

}  // namespace

const char* ReplayOptions::usage() {
    return "usage: quelm-replay AUDIO [--mode window|utterance] [--fresh] [--source pt] [--target en]\n"
           "                    [--service sim:TIMELINE.json | --service script:ANSWERS.jsonl |\n"
           "                     --service http://127.0.0.1:PORT] [--sim-options JSON]\n"
           "                    [--latency SECONDS] [--chunk-ms 20] [--realtime] [--summary] [--drafts]\n"
           "                    [--revise] [--clause-split] [--wav]\n"
           "Feeds AUDIO through the engine on a virtual clock and prints its events as JSON Lines.\n"
           "Without --service, the timeline AUDIO.timeline.json (next to AUDIO, without its\n"
           "extension) is used with the simulated service. --drafts listens for draft lines as\n"
           "well, which the app does not (the engine then may show revisable drafts). --revise and\n"
           "--clause-split turn on profile features the app leaves off; --wav sends WAV bodies.\n";
}

std::optional<ReplayOptions> ReplayOptions::parse(const std::vector<std::string>& args, std::string& error) {
    ReplayOptions o;
    bool serviceGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read it again. At the end of the list it sets `error` and returns false, and the caller
        // then returns nothing.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        // Help wins over everything after it, but an error in an earlier argument has already
        // returned. The result has only `help` set.
        if (a == "--help" || a == "-h") {
            ReplayOptions asked;
            asked.help = true;
            return asked;
        }
        if (a == "--mode") {
            if (!value(v)) return std::nullopt;
            if (v != "window" && v != "utterance") {
                error = "--mode is window or utterance";
                return std::nullopt;
            }
            // Any value that gets this far and is not "utterance" is "window", which is the
            // default.
            o.utterance = v == "utterance";
        } else if (a == "--fresh") {
            o.fresh = true;
        } else if (a == "--source") {
            if (!value(o.source)) return std::nullopt;
        } else if (a == "--target") {
            if (!value(o.target)) return std::nullopt;
        } else if (a == "--service") {
            if (!value(v)) return std::nullopt;
            serviceGiven = true;
            // The prefix is cut off, so "sim:t.json" leaves "t.json" as the target.
            if (v.rfind("sim:", 0) == 0) {
                o.service = Service::sim;
                o.serviceTarget = v.substr(4);
            } else if (v.rfind("script:", 0) == 0) {
                o.service = Service::script;
                o.serviceTarget = v.substr(7);
            } else if (v.rfind("https://", 0) == 0 || isLoopbackHttp(v)) {
                o.service = Service::http;
                o.serviceTarget = v;
                while (!o.serviceTarget.empty() && o.serviceTarget.back() == '/') o.serviceTarget.pop_back();
            } else {
                error = "--service is sim:FILE, script:FILE, https://… or http:// on a loopback address";
                return std::nullopt;
            }
            // Catches a bare "sim:" or "script:" with nothing after the prefix.
            if (o.serviceTarget.empty()) {
                error = "--service " + v + " names nothing";
                return std::nullopt;
            }
        } else if (a == "--sim-options") {
            if (!value(v)) return std::nullopt;
            o.simOptions = v;
        } else if (a == "--latency") {
            if (!value(v)) return std::nullopt;
            // Negative seconds are refused; 0 is allowed.
            if (!number(v, o.latency) || o.latency < 0) {
                error = "--latency is a number of seconds";
                return std::nullopt;
            }
        } else if (a == "--chunk-ms") {
            double ms = 0;
            if (!value(v)) return std::nullopt;
            // Read as a double so that "20.5" can be told from "20". The range test comes first,
            // so the int cast only ever sees values from 1 to 1000 and the stored value is exact.
            if (!number(v, ms) || ms < 1 || ms > 1000 || ms != static_cast<int>(ms)) {
                error = "--chunk-ms is a whole number of milliseconds from 1 to 1000";
                return std::nullopt;
            }
            o.chunkMs = static_cast<int>(ms);
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--summary") {
            o.summary = true;
        } else if (a == "--drafts") {
            o.drafts = true;
        } else if (a == "--revise") {
            o.revise = true;
        } else if (a == "--clause-split") {
            o.clauseSplit = true;
        } else if (a == "--wav") {
            o.wavBodies = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.audio.empty()) {
            o.audio = a;
        } else {
            error = "one audio file only";
            return std::nullopt;
        }
    }
    if (o.audio.empty()) {
        error = "no audio file";
        return std::nullopt;
    }
    // Without --service the service stays sim, and the target is AUDIO with its extension
    // replaced. For example, "talk.m4a" gives "talk.timeline.json".
    if (!serviceGiven) {
        std::filesystem::path timeline(o.audio);
        timeline.replace_extension(".timeline.json");
        o.serviceTarget = timeline.string();
    }
    // HTTP always runs with realtime on, whether or not --realtime was given.
    if (o.service == Service::http) o.realtime = true;
    // Checked after the loop, so the order of --sim-options and --service on the line does not
    // matter.
    if (o.simOptions && o.service != Service::sim) {
        error = "--sim-options needs the simulated service";
        return std::nullopt;
    }
    return o;
}

}  // namespace quelm::replay
