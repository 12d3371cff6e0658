// The entry routine. The command line holds only --help and --version, answered without a display.
#include "platform/os/dos.h"
#include "platform/pm/pm.h"
#include "ui/message_loop.h"

int main(int argc, char** argv) {
    PmAnswerCommandLine(argc, argv, "tarvo", TARVO_VERSION,
                        "A meter of processor load: one line of the last few hundred sampling periods,\n"
                        "the newest at the right. Its settings are in the pop-up menu (right button).");
    DosStartIdleHost(); // before the first thread: the host is a copy of this process
    RunMeter();
}
