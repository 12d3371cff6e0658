// The real meter on a machine of 512 processor numbers, for bench/memory-each: every store kept
// per processor is made for 512, while only this machine's processors are online and counted.
// What the view keeps and draws for a processor does not depend on whether it is online.
#include "engine/counters.h"
#include "platform/os/dos.h"
#include "ui/message_loop.h"

int main() {
    Processors.Slots = [] { return ULONG(512); };
    RunMeter();
}
