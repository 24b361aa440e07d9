// A "Both" session on screen: the user's own lines carry a "You" label and an accent
// rule instead of a speaker dot, and the preview says "You" while the microphone's side
// is the one speaking. Two real engines on the virtual clock, answered by hand.
#include "tests/ui/AppRig.h"
#include "tests/ui/QuickItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace quelm {
namespace {

// 100 ms of a loud tone at a rate, or of silence.
std::string toneChunk(int rate, int index) {
    std::string pcm;
    const int n = rate / 10;
    for (int i = 0; i < n; ++i) {
        const auto s = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * (index * n + i) / rate));
        pcm.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xff));
        pcm.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
    }
    return pcm;
}
std::string silentChunk(int rate) { return std::string(static_cast<std::size_t>(rate / 10) * 2, '\0'); }

using quickitems::child;
using quickitems::shows;

class OwnLinesView : public ::testing::Test {
protected:
    void SetUp() override {
        rig.model().setInputId(QStringLiteral("both"));
        rig.model().start();
        rig.settle();
        ASSERT_TRUE(rig.systemTap->succeed());
        ASSERT_TRUE(rig.micTap->succeed());
        rig.settle();
        ASSERT_TRUE(rig.model().running());
    }

    // Real time passing: each 100 ms both sides deliver a chunk, the speaking one a tone.
    void speak(FakeAudioSource* speaker, double seconds, double pauseAfter) {
        const int speaking = static_cast<int>(std::lround(seconds * 10));
        const int total = speaking + static_cast<int>(std::lround(pauseAfter * 10));
        for (int i = 0; i < total; ++i) {
            for (FakeAudioSource* tap : {rig.systemTap, rig.micTap})
                tap->deliver(tap == speaker && i < speaking ? toneChunk(tap->sampleRate(), chunk_++)
                                                            : silentChunk(tap->sampleRate()));
            rig.scheduler.advance(0.1);
        }
        rig.layout();
    }

    // Answers every listening request of one side not answered yet with one heard line.
    int answer(bool systemSide, const std::string& src, const std::string& dst) {
        int answered = 0;
        for (std::size_t i = 0; i < rig.http.count(); ++i) {
            const std::string& url = rig.http.request(i).url;
            if (answered_.count(i) || url.find("listen-translate") == std::string::npos) continue;
            if ((url.find("mode=utterance") != std::string::npos) != systemSide) continue;
            answered_.insert(i);
            rig.http.respond(i, FakeHttpClient::ok(R"({"pairs": [{"src": ")" + src + R"(", "dst": ")" + dst +
                                                   R"(", "speaker": 1}]})"));
            ++answered;
        }
        rig.settle();
        return answered;
    }

    // The caption blocks on screen, in order.
    QList<QQuickItem*> blocks() {
        QList<QQuickItem*> found;
        QQuickItem* list = rig.item(QStringLiteral("captionList"));
        if (!list) return found;
        auto* content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* c : content->childItems())
            if (c->isVisible() && c->property("dst").isValid()) found.append(c);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return found;
    }

    AppRig rig{{.signedIn = true}};
    int chunk_ = 0;
    std::set<std::size_t> answered_;
};

TEST_F(OwnLinesView, TheUsersLinesCarryTheYouLabelAndTheirOwnLook) {
    speak(rig.systemTap, 3.0, 2.0);
    ASSERT_EQ(answer(true, "Bom dia a todos.", "Good morning, everyone."), 1);
    rig.scheduler.advance(3.0);
    speak(rig.micTap, 3.0, 2.0);
    ASSERT_GE(answer(false, "Obrigado, igualmente.", "Thank you, likewise."), 1);
    rig.scheduler.advance(3.0);
    rig.layout();

    const QList<QQuickItem*> shown = blocks();
    ASSERT_EQ(shown.size(), 2);
    QQuickItem* theirs = shown[0];
    QQuickItem* mine = shown[1];
    EXPECT_EQ(theirs->property("dst").toString(), QStringLiteral("Good morning, everyone."));
    EXPECT_EQ(mine->property("dst").toString(), QStringLiteral("Thank you, likewise."));

    // The other side: no label, no rule.
    EXPECT_FALSE(shows(theirs, QStringLiteral("ownLabel")));
    EXPECT_FALSE(shows(theirs, QStringLiteral("ownRule")));

    // The user's line: "You" before what was heard, in the accent, with the rule at its side
    // and no speaker dot, though the service named a speaker.
    QQuickItem* label = child(mine, QStringLiteral("ownLabel"));
    QQuickItem* rule = child(mine, QStringLiteral("ownRule"));
    QQuickItem* heard = child(mine, QStringLiteral("sourceText"));
    ASSERT_TRUE(label && rule && heard);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("You"));
    EXPECT_TRUE(rule->isVisible());
    EXPECT_FALSE(shows(mine, QStringLiteral("speakerDot")));
    EXPECT_TRUE(heard->isVisible());
    EXPECT_EQ(heard->property("text").toString(), QStringLiteral("Obrigado, igualmente."));
    const QRectF labelBox = label->mapRectToScene(label->boundingRect());
    const QRectF heardBox = heard->mapRectToScene(heard->boundingRect());
    const QRectF ruleBox = rule->mapRectToScene(rule->boundingRect());
    EXPECT_LE(labelBox.right(), heardBox.left());  // side by side, not on top of each other
    EXPECT_NEAR(labelBox.center().y(), heardBox.center().y(), labelBox.height());
    EXPECT_LT(ruleBox.right(), labelBox.left());
    EXPECT_GE(ruleBox.height(), labelBox.height() * 2);  // the whole line, both texts
    EXPECT_TRUE(sameColor(label->property("color").value<QColor>(), rule->property("color").value<QColor>()));
    EXPECT_FALSE(sameColor(label->property("color").value<QColor>(), heard->property("color").value<QColor>()));
    // The translation reads as any other line's.
    EXPECT_TRUE(sameColor(child(mine, QStringLiteral("translationText"))->property("color").value<QColor>(),
                          child(theirs, QStringLiteral("translationText"))->property("color").value<QColor>()));
}

TEST_F(OwnLinesView, ThePreviewSaysYouWhileTheMicrophoneSpeaks) {
    EXPECT_FALSE(rig.shows(QStringLiteral("previewYou")));
    // The microphone's side is heard mid-sentence: the preview shows it, marked as the user's.
    speak(rig.micTap, 5.5, 0.0);
    ASSERT_GE(answer(false, "Obrigado por", "Thank you for"), 1);
    rig.layout();
    EXPECT_TRUE(rig.model().interimMine());
    EXPECT_EQ(rig.model().interim(), QStringLiteral("Obrigado por"));
    ASSERT_TRUE(rig.shows(QStringLiteral("previewYou")));
    EXPECT_EQ(rig.text(QStringLiteral("previewYou")), QStringLiteral("You"));
    EXPECT_EQ(rig.text(QStringLiteral("previewSource")), QStringLiteral("Obrigado por"));
    QQuickItem* you = rig.item(QStringLiteral("previewYou"));
    QQuickItem* heard = rig.item(QStringLiteral("previewSource"));
    EXPECT_LE(you->mapRectToScene(you->boundingRect()).right(), heard->mapRectToScene(heard->boundingRect()).left());

    // The sentence ends and lands: the preview no longer speaks for the user.
    speak(rig.micTap, 1.0, 4.0);
    ASSERT_GE(answer(false, "Obrigado por terem vindo.", "Thank you for coming."), 1);
    rig.scheduler.advance(6.0);
    rig.layout();
    EXPECT_FALSE(rig.model().interimMine());
    EXPECT_FALSE(rig.shows(QStringLiteral("previewYou")));
    ASSERT_FALSE(rig.model().lines().empty());
    for (const CaptionLine& line : rig.model().lines()) EXPECT_TRUE(line.mine) << line.dst.toStdString();
}

}  // namespace
}  // namespace quelm
