// Choosing exactly what to listen to: the offer, the remembered choice, and what a session says.
#include "tests/app/ModelFixture.h"
#include "app/StatusTexts.h"

namespace quelm {
namespace {

using Kind = InputChoice::Kind;

const std::vector<InputEntry> kOffer = {
    {{Kind::output, "alsa_output.hdmi"}, "HDMI Audio", {}},
    {{Kind::output, "bluez_sink.headset"}, "Headset", {}},
    {{Kind::mic, "alsa_input.usb"}, "USB Microphone", {}},
    {{Kind::application, "Video Call"}, "Video Call", "video-call"},
};

class ModelInputChoice : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        withCatalog = true;
    }
    void saveInput(const QString& id) { freshSettings()->setValue(QStringLiteral("quelm.input"), id); }
    QString savedInput() { return freshSettings()->value(QStringLiteral("quelm.input")).toString(); }
    void offer(const std::vector<InputEntry>& entries) {
        catalog->offer(entries);
        scheduler.runUntilIdle();
    }
    QStringList listedIds() {
        QStringList ids;
        for (const QVariant& v : model->inputsVariant()) ids << v.toMap().value(QStringLiteral("id")).toString();
        return ids;
    }
};

TEST_F(ModelInputChoice, ListsWhatTheServerOffersAndFollowsItsChanges) {
    makeModel();
    EXPECT_EQ(catalog->starts, 1);
    EXPECT_TRUE(model->inputsVariant().isEmpty());
    int changes = 0;
    QObject::connect(model.get(), &AppModel::inputsChanged, [&] { ++changes; });
    offer(kOffer);
    EXPECT_EQ(listedIds(), (QStringList{"output:alsa_output.hdmi", "output:bluez_sink.headset", "mic:alsa_input.usb",
                                        "app:Video Call"}));
    const QVariantMap app = model->inputsVariant().last().toMap();
    EXPECT_EQ(app.value("label").toString(), "Video Call");
    EXPECT_EQ(app.value("icon").toString(), "video-call");
    EXPECT_EQ(app.value("kind").toString(), "app");
    EXPECT_EQ(model->inputsVariant().first().toMap().value("label").toString(), "HDMI Audio");
    EXPECT_GE(changes, 1);

    // The headset is unplugged and the call ends.
    offer({kOffer[0], kOffer[2]});
    EXPECT_EQ(listedIds(), (QStringList{"output:alsa_output.hdmi", "mic:alsa_input.usb"}));
}

TEST_F(ModelInputChoice, AChosenApplicationIsHeardByUtteranceAndTheSessionWaitsForIt) {
    makeModel();
    offer(kOffer);
    model->setInputId("app:Video Call");
    EXPECT_EQ(savedInput(), "app:Video Call");
    EXPECT_EQ(model->inputSourceText(), "system");
    EXPECT_EQ(model->inputLabel(), "Video Call");

    startListening();
    EXPECT_EQ(systemTap->selected, (InputChoice{Kind::application, "Video Call"}));
    EXPECT_TRUE(engine().currentProfile().utterance);
    EXPECT_EQ(model->status(), "listening to Video Call");

    // The call goes quiet between two meetings: the session keeps running and says why nothing comes.
    systemTap->report(SourceEvent::waitingForApplication);
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->status(), "waiting for Video Call to play sound");
    // The service coming back does not hide that.
    engine().onService(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), "waiting for Video Call to play sound");

    systemTap->report(SourceEvent::hearingApplication);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->status(), "listening to Video Call");
}

TEST_F(ModelInputChoice, AChosenMicrophoneIsHeardInWindowsThroughTheMicrophoneSource) {
    makeModel();
    offer(kOffer);
    model->setInputId("mic:alsa_input.usb");
    EXPECT_EQ(model->inputSourceText(), "mic");
    startListening();
    EXPECT_EQ(micTap->starts, 1);
    EXPECT_EQ(systemTap->starts, 0);
    EXPECT_EQ(micTap->selected, (InputChoice{Kind::mic, "alsa_input.usb"}));
    EXPECT_FALSE(engine().currentProfile().utterance);
    EXPECT_EQ(model->status(), "listening to USB Microphone");
}

TEST_F(ModelInputChoice, ADeviceThatGoesAwayGivesWayToTheDefaultAndTheStatusSaysSo) {
    struct Case {
        const char* id;
        const char* status;
    } cases[] = {
        {"output:bluez_sink.headset", "Headset isn't available — listening to this computer's audio"},
        {"mic:alsa_input.usb", "USB Microphone isn't available — listening to the microphone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        makeModel();
        offer(kOffer);
        model->setInputId(c.id);
        startListening();
        currentTap().report(SourceEvent::fellBackToDefault);
        scheduler.runUntilIdle();
        EXPECT_TRUE(model->running());
        EXPECT_EQ(model->status(), QString::fromUtf8(c.status));
        // The choice is kept for next time; this session goes on with the default.
        EXPECT_EQ(model->inputId(), c.id);
        engine().onService(false);
        scheduler.runUntilIdle();
        EXPECT_EQ(model->status(), QString::fromStdString(std::string(c.id).rfind("mic", 0) == 0
                                                              ? "listening to the microphone"
                                                              : "listening to this computer's audio"));
        stopAndSettle();
        model.reset();
    }
}

TEST_F(ModelInputChoice, ARememberedChoiceMissingAtTheNextStartBecomesTheDefaultOfItsKind) {
    struct Case {
        const char* saved;
        const char* shown;
    } cases[] = {
        {"app:Music Player", "system"},
        {"output:gone", "system"},
        {"mic:gone", "mic"},
        {"app:Video Call", "app:Video Call"},  // present: kept
        {"mic:alsa_input.usb", "mic:alsa_input.usb"},
        {"MIC", "system"},  // read as this computer's audio, left as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        saveInput(c.saved);
        makeModel();
        offer(kOffer);
        EXPECT_EQ(model->inputId(), c.shown);
        EXPECT_EQ(savedInput(), QString(c.saved) == "MIC" ? "MIC" : c.shown);
        model.reset();
    }
}

TEST_F(ModelInputChoice, AnAbsentChoiceStaysListedWhileChosen) {
    makeModel();
    offer(kOffer);
    model->setInputId("app:Video Call");
    offer({kOffer[0], kOffer[2]});  // the call ended
    EXPECT_EQ(listedIds(), (QStringList{"output:alsa_output.hdmi", "mic:alsa_input.usb", "app:Video Call"}));
    EXPECT_EQ(model->inputId(), "app:Video Call");
    model->setInputId("system");
    EXPECT_EQ(listedIds(), (QStringList{"output:alsa_output.hdmi", "mic:alsa_input.usb"}));
    // An identifier that names nothing chooses this computer's audio.
    model->setInputId("speaker:x");
    EXPECT_EQ(model->inputId(), "system");
}

}  // namespace
}  // namespace quelm
