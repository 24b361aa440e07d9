/*
 * The headless program's entry point; runHeadless does all the work.
 */
#include "app/HeadlessRun.h"

int main(int argc, char** argv) { return quelm::runHeadless(argc, argv); }
