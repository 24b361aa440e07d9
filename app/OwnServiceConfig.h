#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// How the heard text of the user's own server is translated.
enum class TranslateKind { chat, libretranslate, none };

std::string translateKindName(TranslateKind kind);  // "chat", "libretranslate", "none"
std::optional<TranslateKind> parseTranslateKind(std::string_view name);

// The user's own speech service: an OpenAI-compatible transcription server and
// the translation of its text. Keys are not part of it: they come from the
// keyring or the environment, through the adapter's key providers.
struct OwnServiceConfig {
    std::string baseUrl;        // transcription server; "{base}/v1/audio/transcriptions"
    std::string model;          // transcription model name ("whisper-1", …)
    TranslateKind translate = TranslateKind::none;
    std::string chatModel;      // chat completions model on the same server
    std::string libreUrl;       // LibreTranslate server; "{url}/translate"

    bool operator==(const OwnServiceConfig&) const = default;
};

// Whether an address may carry the audio and the key.
enum class UrlSafety {
    secure,         // https
    plainLocal,     // http to loopback or a private LAN address: allowed once the user confirms
    refused,        // http to anywhere else, another scheme, or not an absolute URL
};
UrlSafety urlSafety(std::string_view url);
// The host of an absolute http(s) URL, lower-cased, without brackets or port; empty when none.
std::string urlHost(std::string_view url);

// What is wrong with a configuration, as one sentence for the user; empty when
// it can be used. `plainHttpAllowed` says the user confirmed plain http to a
// local address.
std::string configProblem(const OwnServiceConfig& config, bool plainHttpAllowed);

}  // namespace quelm
