/*
 * Reads the terminal session's command line into HeadlessOptions and supplies its help text. parse
 * walks the arguments once: bare flags set booleans, the rest are split into a name and a value,
 * checked and stored, and the first bad argument stops the walk with a message. Fields never
 * mentioned keep their defaults, so the caller falls back to the saved settings; a repeated option
 * is overwritten, so the last one wins.
 */
#include "app/HeadlessOptions.h"

#include "app/LanguageTable.h"

#include <cmath>

namespace quelm {

// Lists the options parse accepts, apart from -h and the --name=value form it also takes.
QString HeadlessOptions::usage() {
    return QStringLiteral(
        "Usage: quelm --headless [options]   (or: quelm listen [options])\n"
        "Listens and prints each caption line as it lands; Ctrl-C stops and waits for the last answers.\n"
        "\n"
        "  --input system|mic|both|file:PATH  what to listen to (default: the saved choice); both is\n"
        "        this computer's audio and the microphone at once, your own lines marked \"You: \"; also\n"
        "        output:NAME|mic:NAME|app:NAME  one output, microphone or application (see --list-inputs)\n"
        "  --speed N                     play a file N times as fast as real time (default 1)\n"
        "  --source CODE                 language spoken, or \"auto\" (default: the saved choice)\n"
        "  --target CODE                 language to translate into (default: the saved choice)\n"
        "  --duration SECONDS            stop by itself after this long\n"
        "  --service own|quelm           your own speech server, or the Quelm service (default: saved)\n"
        "  --service-url URL             your OpenAI-compatible transcription server's base address\n"
        "  --service-model NAME          its transcription model (whisper-1, …)\n"
        "  --translate chat|libretranslate|none  how the heard text is translated\n"
        "  --translate-model NAME        the chat model that translates (with --translate chat)\n"
        "  --translate-url URL           the LibreTranslate server (with --translate libretranslate)\n"
        "  --allow-http                  allow plain http to a server on this computer or your network\n"
        "                                (keys: QUELM_SERVICE_KEY, QUELM_TRANSLATE_KEY, else the keyring)\n"
        "  --show-lag                    print after each caption how long after its speech it landed\n"
        "  --list-languages              print the language codes and names\n"
        "  --list-inputs                 print what can be listened to now, one identifier a line\n"
        "  --help                        print this text\n"
        "\n"
        "Sessions are saved where the desktop app saves them. A second Ctrl-C while finishing\n"
        "shows what is queued at once and gives up answers still on their way.");
}

HeadlessOptions HeadlessOptions::parse(const QStringList& args, QString* error) {
    HeadlessOptions o;
    // On a mistake, returns the options read so far and sets the message; the caller tells failure
    // by a non-empty error.
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        return o;
    };
    // Cleared first so an old message does not outlive a good parse.
    if (error) error->clear();
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The mode word is skipped only as the first argument; "listen" anywhere later falls
        // through to the unknown-option error.
        if ((arg == QLatin1String("--headless") || arg == QLatin1String("listen")) && i == 0) continue;
        // --headless is tolerated at any position.
        if (arg == QLatin1String("--headless")) continue;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("--allow-http")) {
            o.allowHttp = true;
            continue;
        }
        if (arg == QLatin1String("--list-languages")) {
            o.listLanguages = true;
            continue;
        }
        if (arg == QLatin1String("--show-lag")) {
            o.showLag = true;
            continue;
        }
        if (arg == QLatin1String("--list-inputs")) {
            o.listInputs = true;
            continue;
        }
        // Options that take a value: "--name value" or "--name=value".
        QString name = arg;
        QString value;
        // Only a "--" argument with something before "=" is split: "--speed=2" gives name
        // "--speed" and value "2", while "-x=1" keeps the whole argument as the name.
        const qsizetype eq = arg.indexOf(u'=');
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[i + 1];
            // Every name beginning "--service" or "--translate" consumes its value, so
            // "--service-key SECRET" swallows the key before that option is refused below.
            if (name == QLatin1String("--input") || name == QLatin1String("--source") ||
                name == QLatin1String("--target") || name == QLatin1String("--duration") ||
                name == QLatin1String("--speed") || name.startsWith(QLatin1String("--service")) ||
                name.startsWith(QLatin1String("--translate")))
                ++i;
        } else {
            // An option at the very end gets an empty value; for the URL and model options that
            // leaves the field empty, which the caller treats as not given.
            value.clear();
        }
        if (name == QLatin1String("--input")) {
            // "file:" with nothing after it is not a file; it goes to InputChoice::parse like any
            // device identifier.
            if (value.startsWith(QLatin1String("file:")) && value.size() > 5)
                o.file = value.mid(5);
            else if (auto choice = InputChoice::parse(value.toStdString()))
                o.input = *choice;
            else
                return fail(QStringLiteral(
                    "--input takes system, mic, both, output:NAME, mic:NAME, app:NAME or file:PATH (see --list-inputs)"));
        } else if (name == QLatin1String("--source")) {
            // "auto" is accepted only for the source; the target must be a listed language.
            if (value != QLatin1String("auto") && !LanguageTable::contains(value))
                return fail(QStringLiteral("unknown source language \"%1\" (see --list-languages)").arg(value));
            o.source = value;
        } else if (name == QLatin1String("--target")) {
            if (!LanguageTable::contains(value))
                return fail(QStringLiteral("unknown target language \"%1\" (see --list-languages)").arg(value));
            o.target = value;
        } else if (name == QLatin1String("--duration") || name == QLatin1String("--speed")) {
            bool ok = false;
            const double v = value.toDouble(&ok);
            // The ok flag catches text that is no number; isfinite and the sign test refuse
            // infinity, NaN, zero and negatives, so "--speed 0" and "--duration -1" fail.
            if (!ok || !std::isfinite(v) || v <= 0)
                return fail(QStringLiteral("%1 takes a positive number").arg(name));
            if (name == QLatin1String("--duration"))
                o.durationSec = v;
            else
                o.fileSpeed = v;
        } else if (name == QLatin1String("--service")) {
            if (value != QLatin1String("own") && value != QLatin1String("quelm"))
                return fail(QStringLiteral("--service takes own or quelm"));
            o.service = value;
        } else if (name == QLatin1String("--service-url")) {
            o.serviceUrl = value;
        } else if (name == QLatin1String("--service-model")) {
            o.serviceModel = value;
        } else if (name == QLatin1String("--translate")) {
            if (value != QLatin1String("chat") && value != QLatin1String("libretranslate") && value != QLatin1String("none"))
                return fail(QStringLiteral("--translate takes chat, libretranslate or none"));
            o.translate = value;
        } else if (name == QLatin1String("--translate-model")) {
            o.translateModel = value;
        } else if (name == QLatin1String("--translate-url")) {
            o.translateUrl = value;
        } else if (name == QLatin1String("--service-key") || name == QLatin1String("--key")) {
            // Refused whatever the value, so a key never lands in the options.
            return fail(QStringLiteral("keys are not taken on the command line, where other users can read them; "
                                       "set QUELM_SERVICE_KEY (or keep it in the keyring from the desktop app)"));
        } else {
            // The message quotes the whole argument, so "--colour=red" appears with its value.
            return fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(arg));
        }
    }
    return o;
}

}  // namespace quelm
