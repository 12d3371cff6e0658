#include "ui/message_loop.h"

#include "platform/os/dos.h"
#include "platform/pm/pm.h"
#include "ui/client_window.h"
#include "ui/main_window.h"
#include "ui/resources/resources.h"

void RunMeter() {
    PmBindResources(TarvoResources);
    AnchorBlock = WinInitialize(0);
    HMQ queue = WinCreateMsgQueue(AnchorBlock, 0);
    HWND frame = CreateMainWindow();
    if (frame == 0) {
        WinDestroyMsgQueue(queue);
        WinTerminate(AnchorBlock);
        DosExit(EXIT_PROCESS, 0);
    }
    PlaceMainWindow(frame);

    QMSG message;
    while (WinGetMsg(AnchorBlock, &message, 0, 0, 0))
        WinDispatchMsg(AnchorBlock, &message);

    // The loop can end without a close (SIGTERM, session end: the state has been saved, then
    // WM_QUIT posted). The sampler is stopped here too, so only this thread is left to tear down.
    StopEngine();
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(queue);
    WinTerminate(AnchorBlock);
    DosExit(EXIT_THREAD, 1);
}
