"""Typing of the record classes (their fields are properties made at import)."""

from typing import Any

from .proxy import Proxy

__all__ = ["hxTDeviceInfo", "hxTFlashLayout", "hxTFPGAResetProfile", "hxTRegisterEntry",
           "hxTTriggerEntry", "hxTDeviceMatchInfo", "hxTDeviceSensor"]

class hxTDeviceInfo(Proxy):
    deviceID: str
    serialNumber: str
    productName: str
    productID: int
    deviceInterface: int
    usbSpeed: int
    deviceMajorVersion: int
    deviceMinorVersion: int
    hostInterfaceMajorVersion: int
    hostInterfaceMinorVersion: int
    isPLL22150Supported: bool
    isPLL22393Supported: bool
    isDrovelEnabled: bool
    wireWidth: int
    triggerWidth: int
    pipeWidth: int
    registerAddressWidth: int
    registerDataWidth: int
    flashSystem: hxTFlashLayout
    flashFPGA: hxTFlashLayout
    hasFMCEEPROM: bool
    hasResetProfiles: bool
    fpgaVendor: int
    interfaceCount: int
    interfaceIndex: int
    configuresFromSystemFlash: bool
    hasQuadConfigFlash: bool
    def __init__(self, **fields: Any) -> None: ...

class hxTFlashLayout(Proxy):
    sectorCount: int
    sectorSize: int
    pageSize: int
    minUserSector: int
    maxUserSector: int
    def __init__(self, **fields: Any) -> None: ...

class hxTFPGAResetProfile(Proxy):
    magic: int
    configFileLocation: int
    configFileLength: int
    doneWaitUS: int
    resetWaitUS: int
    registerWaitUS: int
    padBytes1: Any
    wireInValues: Any
    registerEntryCount: int
    registerEntries: hxTRegisterEntry
    triggerEntryCount: int
    triggerEntries: hxTTriggerEntry
    padBytes2: Any
    def __init__(self, **fields: Any) -> None: ...

class hxTRegisterEntry(Proxy):
    address: int
    data: int
    def __init__(self, **fields: Any) -> None: ...

class hxTTriggerEntry(Proxy):
    address: int
    mask: int
    def __init__(self, **fields: Any) -> None: ...

class hxTDeviceMatchInfo(Proxy):
    productName: str
    productBaseID: int
    productID: int
    usbVID: int
    usbPID: int
    pciDID: int
    def __init__(self, **fields: Any) -> None: ...

class hxTDeviceSensor(Proxy):
    id: int
    type: int
    name: str
    description: str
    min: float
    max: float
    step: float
    value: float
    def __init__(self, **fields: Any) -> None: ...
