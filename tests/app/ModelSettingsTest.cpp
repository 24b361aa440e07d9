/*
 * Checks how AppModel reads, writes and exposes its stored settings. Each test first prepares the
 * settings store through freshSettings(), then builds a model with makeModel() and reads it
 * through getters, Qt properties or AppModelProbe. Loops call model.reset() after each case so
 * that the next makeModel() reads the store again from scratch. The last test fixes the property,
 * role and method names that the views bind to.
 */
#include "tests/app/ModelFixture.h"

#include "app/DeploymentUrls.h"

#include <QAbstractItemModel>
#include <QMetaProperty>
#include <QSignalSpy>

namespace quelm {
namespace {

using ModelSettings = ModelFixture;

// With an empty store every getter falls back to its built-in value, and the backend falls back to
// the deployment's built-in service URL.
TEST_F(ModelSettings, EmptySettingsGiveTheDefaults) {
    makeModel();
    EXPECT_EQ(model->sourceLang(), QStringLiteral("pt"));
    EXPECT_EQ(model->targetLang(), QStringLiteral("en"));
    EXPECT_EQ(model->inputSource(), InputSource::system);
    EXPECT_EQ(model->inputSourceText(), QStringLiteral("system"));
    EXPECT_TRUE(model->showPreview());
    EXPECT_EQ(model->status(), QStringLiteral("Press Start, then play any meeting or video."));
    EXPECT_FALSE(model->running());
    EXPECT_FALSE(model->finishing());
    EXPECT_FALSE(model->working());
    EXPECT_FALSE(model->multiSpeaker());
    EXPECT_TRUE(model->lines().empty());
    EXPECT_FALSE(model->updateVariant().isValid());
    EXPECT_EQ(AppModelProbe::backend(*model), DeploymentUrls::builtInServiceUrl().toStdString());
    const QVariantList menu = model->languageTableVariant();
    // ASSERT rather than EXPECT, so that a wrong count stops the test before front() is read from
    // a list that might be empty.
    ASSERT_EQ(menu.size(), 78);
    EXPECT_EQ(menu.front().toMap().value("code").toString(), QStringLiteral("af"));
    EXPECT_EQ(menu.front().toMap().value("name").toString(), QStringLiteral("Afrikaans"));
    EXPECT_EQ(model->languageName(QStringLiteral("auto")), QStringLiteral("Auto-detect"));
}

// Each stored value must be read exactly as written or else replaced by the default. The input
// must be the exact text "mic", so a different case, a leading space or a longer word all give
// "system". The preview is honoured only when it is a real bool, so the string "no" and the number
// 0 both leave it true. Language codes are taken as they are.
TEST_F(ModelSettings, StoredValuesAreReadByTheirRules) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<QString(AppModel&)> read;
        QString expected;
    };
    // Each reader turns its getter's result into a QString so that one expected column serves
    // every case; showPreview becomes "0" or "1".
    auto input = [](AppModel& m) { return m.inputSourceText(); };
    auto preview = [](AppModel& m) { return QString::number(m.showPreview()); };
    auto lang = [](AppModel& m) { return m.sourceLang(); };
    auto target = [](AppModel& m) { return m.targetLang(); };
    const Case cases[] = {
        {"quelm.input", QStringLiteral("mic"), input, "mic"},
        {"quelm.input", QStringLiteral("MIC"), input, "system"},
        {"quelm.input", QStringLiteral(" mic"), input, "system"},
        {"quelm.input", QStringLiteral("microphone"), input, "system"},
        {"quelm.preview", false, preview, "0"},
        {"quelm.preview", true, preview, "1"},
        {"quelm.preview", QStringLiteral("no"), preview, "1"},
        {"quelm.preview", 0, preview, "1"},
        {"quelm.lang", QStringLiteral("xx-Nope"), lang, "xx-Nope"},  // not checked against the table
        {"quelm.lang", QStringLiteral("auto"), lang, "auto"},
        {"quelm.target", QStringLiteral("zh-Hant"), target, "zh-Hant"},
    };
    for (const Case& c : cases) {
        // Labels any failure with its case, for example "quelm.input = MIC".
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        {
            // The settings object lives only inside this block, so it is destroyed, and its write
            // synced, before makeModel reads the same store.
            auto s = freshSettings();
            // Clearing first drops the key an earlier case wrote, so each model sees only this
            // case's single key.
            s->clear();
            s->setValue(QString::fromLatin1(c.key), c.stored);
        }
        makeModel();
        EXPECT_EQ(c.read(*model), c.expected);
        // Destroying the model here means the next case's settings are written with no model
        // alive.
        model.reset();
    }
}

// The settings are read back while the model still exists, which shows that each setter stores its
// value at once rather than on shutdown.
TEST_F(ModelSettings, EveryAssignmentIsWrittenAtOnceAndReadByTheNextModel) {
    makeModel();
    model->setSourceLang(QStringLiteral("auto"));
    model->setTargetLang(QStringLiteral("pt-BR"));
    model->setInputSourceText(QStringLiteral("mic"));
    model->setShowPreview(false);
    auto s = freshSettings();
    EXPECT_EQ(s->value("quelm.lang").toString(), QStringLiteral("auto"));
    EXPECT_EQ(s->value("quelm.target").toString(), QStringLiteral("pt-BR"));
    EXPECT_EQ(s->value("quelm.input").toString(), QStringLiteral("mic"));
    EXPECT_FALSE(s->value("quelm.preview").toBool());
    EXPECT_FALSE(s->contains("quelm.backend"));  // never written by the program

    // A rebuilt model reads the stored values back; for example, the text "mic" comes back as
    // InputSource::mic.
    model.reset();
    makeModel();
    EXPECT_EQ(model->sourceLang(), QStringLiteral("auto"));
    EXPECT_EQ(model->targetLang(), QStringLiteral("pt-BR"));
    EXPECT_EQ(model->inputSource(), InputSource::mic);
    EXPECT_FALSE(model->showPreview());
}

// "pt" is already the default, so this call stores the key but emits no sourceLangChanged; the
// real change to "de" emits exactly once.
TEST_F(ModelSettings, AssigningTheValueAlreadyHeldStillWritesItButNotifiesNothing) {
    makeModel();
    QSignalSpy changed(model.get(), &AppModel::sourceLangChanged);
    model->setSourceLang(QStringLiteral("pt"));
    EXPECT_EQ(freshSettings()->value("quelm.lang").toString(), QStringLiteral("pt"));
    EXPECT_EQ(changed.count(), 0);
    model->setSourceLang(QStringLiteral("de"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ModelSettings, TheBackendSettingIsUsedOnlyWhenItIsASafeUrl) {
    struct Case {
        QVariant stored;
        std::string expected;
    };
    const std::string builtIn = DeploymentUrls::builtInServiceUrl().toStdString();
    const Case cases[] = {
        {QStringLiteral("https://translate.example.org"), "https://translate.example.org"},
        {QStringLiteral("http://127.0.0.1:8080/"), "http://127.0.0.1:8080"},
        {QStringLiteral("http://translate.example.org"), builtIn},
        {QStringLiteral("not a url"), builtIn},
        {QStringLiteral("file:///etc/passwd"), builtIn},
        {42, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // Every case overwrites the same key, so no clear is needed between cases.
        freshSettings()->setValue("quelm.backend", c.stored);
        makeModel();
        EXPECT_EQ(AppModelProbe::backend(*model), c.expected);
        model.reset();
    }
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// The views bind to these names; they are the model's contract with the UI.
TEST_F(ModelSettings, ViewsReachEveryFieldThroughItsPropertyName) {
    makeModel();
    const char* readOnly[] = {"lines", "interim", "interimDst", "interimMine", "running", "finishing", "working",
                              "status", "update", "multiSpeaker", "languageTable"};
    const char* writable[] = {"showPreview", "sourceLang", "targetLang", "inputSource"};
    const QMetaObject* meta = model->metaObject();
    for (const char* name : readOnly) {
        const QMetaProperty p = meta->property(meta->indexOfProperty(name));
        EXPECT_TRUE(p.isValid() && p.isReadable()) << name;
        // Constant properties carry no notify signal, so only the non-constant ones are required
        // to have one.
        if (p.isValid() && !p.isConstant()) {
            EXPECT_TRUE(p.hasNotifySignal()) << name;
        }
    }
    for (const char* name : writable) {
        const QMetaProperty p = meta->property(meta->indexOfProperty(name));
        EXPECT_TRUE(p.isValid() && p.isWritable() && p.hasNotifySignal()) << name;
    }
    // roleNames() is a hash with no fixed order, so the role names are sorted before they are
    // compared.
    auto* lines = qvariant_cast<QAbstractItemModel*>(model->property("lines"));
    ASSERT_NE(lines, nullptr);
    QList<QByteArray> roles = lines->roleNames().values();
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (QList<QByteArray>{"dst", "id", "mine", "speaker", "src"}));

    // The property takes and returns text: "mic" set through setProperty becomes InputSource::mic
    // and reads back as "mic".
    EXPECT_TRUE(model->setProperty("inputSource", QStringLiteral("mic")));
    EXPECT_EQ(model->inputSource(), InputSource::mic);
    EXPECT_EQ(model->property("inputSource").toString(), QStringLiteral("mic"));
    EXPECT_TRUE(model->setProperty("sourceLang", QStringLiteral("auto")));
    EXPECT_EQ(model->sourceLang(), QStringLiteral("auto"));
    // When no update is known, the "update" property is an invalid QVariant.
    EXPECT_FALSE(model->property("update").isValid());
    // indexOfMethod returns -1 for any name the meta-object does not hold, so each of these must
    // be declared invokable with exactly this signature.
    for (const char* method : {"start()", "stop()", "swapLanguages()", "languageName(QString)", "checkForUpdate()",
                               "dismissUpdate()"})
        EXPECT_GE(meta->indexOfMethod(method), 0) << method;
}

}  // namespace
}  // namespace quelm
