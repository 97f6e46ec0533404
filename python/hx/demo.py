"""A tour of the binding on the simulated boards."""

import hx


def main(argv=()):
    print("hx binding, constants installed:", len([n for n in dir(hx) if n.startswith(("HX_", "hx"))]))
    info = hx.hxTDeviceInfo(deviceID="demo board", productID=7)
    print(info)
    return 0
