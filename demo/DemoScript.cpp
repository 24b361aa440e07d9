/*
 * Holds the demo's fixed script. There are twenty conversation lines, each with source text,
 * translation and a speaker number. There are also five replies for the user's voice, each tied to
 * the conversation line it follows. Both lists are built once, on the first call, and returned by
 * reference for the rest of the program.
 */
#include "demo/DemoScript.h"

namespace quelm {

// The third field is the speaker number, copied into each timeline entry; three speakers take
// turns in the lines below.
const std::vector<DemoLine>& DemoScript::lines() {
    // More lines than the engine keeps as recent context, so the second time round
    // reads as new speech, as it would be.
    static const std::vector<DemoLine> script = {
        {"Bom dia a todos, obrigado por virem.", "Good morning, everyone, and thank you for coming.", 1},
        {"Hoje vamos falar sobre o novo projeto.", "Today we're going to talk about the new project.", 1},
        {"Posso fazer uma pergunta antes de começar?", "Can I ask a question before we start?", 2},
        {"Claro, pode falar.", "Of course, go ahead.", 1},
        {"Quando é que a primeira versão fica pronta?", "When will the first version be ready?", 2},
        {"Esperamos ter tudo pronto no fim do mês.", "We hope to have everything ready by the end of the month.", 1},
        {"E os testes com utilizadores?", "And the tests with users?", 2},
        {"Começam na próxima semana, em Lisboa e no Porto.", "They start next week, in Lisbon and in Porto.", 1},
        {"Quantas pessoas vão participar?", "How many people will take part?", 3},
        {"Cerca de quarenta, de várias idades.", "About forty, of various ages.", 1},
        {"E quem vai acompanhar as sessões?", "And who will run the sessions?", 3},
        {"A Ana e o Rui, com a ajuda da equipa de design.", "Ana and Rui, with help from the design team.", 1},
        {"Temos orçamento para isso?", "Do we have a budget for that?", 2},
        {"Sim, foi aprovado na semana passada.", "Yes, it was approved last week.", 1},
        {"Ótimo. Vou avisar a equipa.", "Great. I'll let the team know.", 2},
        {"Mais alguma coisa para hoje?", "Anything else for today?", 1},
        {"Só uma nota sobre as traduções.", "Just a note about the translations.", 3},
        {"Estão a ficar muito melhores.", "They're getting much better.", 3},
        {"Fico contente. Obrigado a todos.", "I'm glad. Thank you, everyone.", 1},
        {"Até amanhã, bom trabalho!", "See you tomorrow, have a good day!", 1},
    };
    // A function-local static is initialised once on first call, and that initialisation is
    // thread-safe, so later calls return the same vector.
    return script;
}

// The first field is an index into lines(). DemoRecording starts the reply 0.25 s after that line
// ends, so each index must stay below lines().size(). Unlike the conversation's lines, replies
// carry no speaker number.
const std::vector<DemoReply>& DemoScript::replies() {
    // Short enough to fit a pause, and sharing few words with the line before, so they
    // never read as its echo.
    static const std::vector<DemoReply> replies = {
        {0, {"Olá, eu estou cá.", "Hello, I'm here.", std::nullopt}},
        {5, {"Parece-me razoável.", "Sounds reasonable to me.", std::nullopt}},
        {9, {"São bastantes pessoas.", "That's quite a lot of people.", std::nullopt}},
        {13, {"Ainda bem.", "Good to hear.", std::nullopt}},
        {19, {"Igualmente, obrigada.", "Likewise, thank you.", std::nullopt}},
    };
    // Like lines(), this is built once and returned by reference.
    return replies;
}

}  // namespace quelm
