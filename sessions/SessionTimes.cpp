#include "sessions/SessionTimes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace quelm {

namespace {

// Millisecond precision is all subtitles use; it keeps the file short.
double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// A file left by a crash or written by hand is not trusted to be sane.
bool usableTime(const QJsonValue& value) {
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= 0;
}

}  // namespace

QByteArray SessionTimes::encode(const std::vector<TimedLine>& lines) {
    QJsonArray array;
    for (const TimedLine& line : lines) {
        QJsonObject entry{{QStringLiteral("start"), rounded(line.start)},
                          {QStringLiteral("dst"), line.dst},
                          {QStringLiteral("src"), line.src}};
        if (line.end) entry.insert(QStringLiteral("end"), rounded(*line.end));
        array.append(entry);
    }
    const QJsonObject root{{QStringLiteral("version"), kVersion}, {QStringLiteral("lines"), array}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<TimedLine>> SessionTimes::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toInt() < 1 || version.toInt() > kVersion) return std::nullopt;
    const QJsonValue array = root.value(QStringLiteral("lines"));
    if (!array.isArray()) return std::nullopt;

    std::vector<TimedLine> lines;
    for (const QJsonValue& value : array.toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue start = entry.value(QStringLiteral("start"));
        const QJsonValue end = entry.value(QStringLiteral("end"));
        const QJsonValue dst = entry.value(QStringLiteral("dst"));
        const QJsonValue src = entry.value(QStringLiteral("src"));
        if (!value.isObject() || !usableTime(start) || !dst.isString() || !src.isString()) return std::nullopt;
        TimedLine line{src.toString(), dst.toString(), start.toDouble(), std::nullopt};
        if (usableTime(end) && end.toDouble() >= line.start) line.end = end.toDouble();
        lines.push_back(std::move(line));
    }
    return lines;
}

bool SessionTimes::write(const QString& path, const std::vector<TimedLine>& lines) {
    const QByteArray bytes = encode(lines);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::vector<TimedLine>> SessionTimes::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decode(file.readAll());
}

}  // namespace quelm
