/*
 * Checks that InputChoice ids survive a trip through parse, that parse refuses ids naming no
 * source, and how each kind reports being a microphone and which default it falls back to.
 */
#include "audio/InputChoice.h"

#include <gtest/gtest.h>

using namespace quelm;
using Kind = InputChoice::Kind;

TEST(InputChoice, IdentifiersReadBackAsTheSameChoice) {
    // The application name contains colons, so for the round trip to hold, parsing must keep the
    // whole name after its kind prefix.
    const InputChoice choices[] = {
        InputChoice::system(),
        InputChoice::microphone(),
        InputChoice::both(),
        {Kind::output, "alsa_output.usb-headset.analog-stereo"},
        {Kind::mic, "alsa_input.usb-mic.mono"},
        {Kind::application, "Video Call: with colons"},
    };
    for (const InputChoice& c : choices) {
        SCOPED_TRACE(c.id());
        EXPECT_EQ(InputChoice::parse(c.id()), c);
    }
    EXPECT_EQ((InputChoice{Kind::application, "Firefox"}.id()), "app:Firefox");
}

TEST(InputChoice, RejectsWhatNamesNothing) {
    // Covers an empty id, a wrong-case default, each prefix with nothing after it, and prefixes
    // that name no kind.
    for (const char* id : {"", "System", "app:", "output:", "mic:", "speaker:x", "file:/tmp/a.wav"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(InputChoice::parse(id));
    }
}

TEST(InputChoice, MicrophonesAreHeardInWindowsAndFallBackToTheDefaultMicrophone) {
    EXPECT_TRUE((InputChoice{Kind::mic, "usb"}.isMicrophone()));
    EXPECT_FALSE((InputChoice{Kind::application, "x"}.isMicrophone()));
    EXPECT_FALSE((InputChoice{Kind::output, "x"}.isMicrophone()));
    EXPECT_EQ((InputChoice{Kind::mic, "usb"}.defaultOfKind()), InputChoice::microphone());
    EXPECT_EQ((InputChoice{Kind::application, "x"}.defaultOfKind()), InputChoice::system());
    EXPECT_EQ((InputChoice{Kind::output, "x"}.defaultOfKind()), InputChoice::system());
}

TEST(InputChoice, BothIsNeverMissingAndIsNotTheMicrophoneAlone) {
    EXPECT_EQ(InputChoice::both().id(), "both");
    EXPECT_TRUE(InputChoice::both().isDefault());
    EXPECT_FALSE(InputChoice::both().isMicrophone());
    // Both is its own default, so falling back from it changes nothing.
    EXPECT_EQ(InputChoice::both().defaultOfKind(), InputChoice::both());
}
