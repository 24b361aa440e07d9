#pragma once

#include "app/AvailableUpdate.h"
#include "engine/HttpClient.h"

#include <QString>

#include <optional>
#include <string_view>

namespace quelm {

// Reading the version document on the product's website.
namespace UpdateCheck {

// The running build number compiled into the program (0 when it is not a number).
long long runningBuild();
// An optional sign followed by decimal digits; anything else (or overflow) gives 0.
long long parseBuildNumber(std::string_view text);
// <website>/linux/version.json
QString documentUrl();
// GET of the document, ignoring cached copies, with a 10-second limit.
HttpRequest request();
// The newer release the answer names, or nothing (any failure gives nothing).
std::optional<AvailableUpdate> evaluate(const HttpResponse& response, long long runningBuild);

}  // namespace UpdateCheck

}  // namespace quelm
