#include "DemoScript.h"

namespace quelm {

const std::vector<DemoLine>& DemoScript::lines() {
    static const std::vector<DemoLine> script = {
        {"Bom dia a todos, obrigado por virem.", "Good morning, everyone, and thank you for coming.", 1},
        {"Hoje vamos falar sobre o novo projeto.", "Today we're going to talk about the new project.", 1},
        {"Posso fazer uma pergunta antes de começar?", "Can I ask a question before we start?", 2},
        {"Claro, pode falar.", "Of course, go ahead.", 1},
        {"Quando é que a primeira versão fica pronta?", "When will the first version be ready?", 2},
        {"Esperamos ter tudo pronto no fim do mês.", "We hope to have everything ready by the end of the month.", 1},
        {"E os testes com utilizadores?", "And the tests with users?", 2},
        {"Começam na próxima semana, em Lisboa e no Porto.", "They start next week, in Lisbon and in Porto.", 1},
        {"Ótimo. Vou avisar a equipa.", "Great. I'll let the team know.", 2},
        {"Mais alguma pergunta? Então até amanhã.", "Any other questions? Then see you tomorrow.", 1},
    };
    return script;
}

}  // namespace quelm
