"""Watch boards come and go; the simulated library can pretend to plug one in.

Run: python examples/hotplug.py
"""
import hx


class Watcher(hx.DrovelManager):
    def __init__(self):
        super().__init__(hx.hxREALM_TEST)
        self.seen = []

    def OnDeviceAdded(self, serial):
        print("added:", serial)
        self.seen.append(serial)

    def OnDeviceRemoved(self, serial):
        print("removed:", serial)
        self.seen.append(serial)
        if len(self.seen) == 2:
            self.ExitMonitorLoop(0)


watcher = Watcher()
info = hx.CallbackInfo()
watcher.StartMonitoring(info)            # events wait for the loop below, on this thread
hx.DrovelEmulateTestDeviceConnection("SIMX000099", True)
hx.DrovelEmulateTestDeviceConnection("SIMX000099", False)
print("loop ended with", watcher.EnterMonitorLoop(info, 2000))
watcher.StopMonitoring()
