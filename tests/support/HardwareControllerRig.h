#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBHardwareController.h"
#include "main_dj/controllers/HardwareControllerHooks.h"
#include "main_dj/controllers/ZBMidiQueue.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "tests/support/FakeControllerScript.h"

// Hardware controllers over fake MIDI and HID back ends: a catalogue filled in code, a manual
// wall clock, a local controller table and a fake script engine that records its calls. Every
// controller made through the rig is destroyed with it.
struct HardwareControllerRig {
    ZBFakeMidiBackend midi;
    ZBFakeHidBackend hid;
    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    std::shared_ptr<FakeControllerScript::Record> script = std::make_shared<FakeControllerScript::Record>();
    std::vector<std::string> loadedFiles;
    std::vector<std::string> shortcuts;
    std::vector<std::pair<int32_t, int32_t>> hidRows;
    int64_t now = 1000;
    ZBHardwareController* slots[16] = {};

    HardwareControllerRig()
    {
        setMidiBackend(&midi);
        setHidBackend(&hid);
        installControllerQueueHooks();
        ZBControllerEnvironment& environment = controllerEnvironment();
        environment.catalog = [this] { return &catalog; };
        environment.controllerInSlot = [this](int32_t slot) {
            return slot >= 0 && slot < 16 ? slots[slot] : nullptr;
        };
        environment.wallClockSeconds = [this] { return now; };
        environment.hidDeviceIds = [this](int32_t row, int32_t* vendorId, int32_t* productId) {
            if (row < 0 || row >= int32_t(hidRows.size()))
                return false;
            *vendorId = hidRows[size_t(row)].first;
            *productId = hidRows[size_t(row)].second;
            return true;
        };
        environment.processMidiShortcutMessage = [this](ZBHardwareController*, int32_t status, int32_t channel,
                                                        int32_t data1, int32_t data2, int32_t) {
            shortcuts.push_back(std::to_string(status) + " " + std::to_string(channel) + " " +
                                std::to_string(data1) + " " + std::to_string(data2));
        };
        environment.loadScript = [this](const std::string& file, ZBHardwareController*) -> ZBJavaScript* {
            loadedFiles.push_back(file);
            return new FakeControllerScript(script);
        };
    }

    ~HardwareControllerRig()
    {
        for (ZBHardwareController*& controller : slots) {
            delete controller;
            controller = nullptr;
        }
        resetControllerEnvironment();
        freeMidiDevices();
        setMidiBackend(nullptr);
        setHidBackend(nullptr);
    }

    static ZBControllerScriptInfo entry(const std::string& file, int32_t type, int32_t decks = 2)
    {
        ZBControllerScriptInfo info;
        info.file = file;
        info.name = file;
        info.type = type;
        info.decks = decks;
        return info;
    }

    // The device lists as the fake holds them now.
    void enumerate() { enumerateMidiDevices(false, nullptr); }

    ZBHardwareController* create(int32_t slot, int32_t midiIn, int32_t hidRow)
    {
        delete slots[slot];
        slots[slot] = new ZBHardwareController(slot, midiIn, hidRow, 0);
        return slots[slot];
    }

    // A HID device (ABC:DEF) in row 0 of the HID table, with a script matched by its ids; the
    // caller creates the controller (create(slot, -1, 0)).
    void listHidDevice(const std::string& product, const std::string& script)
    {
        hid.addDevice({"/dev/hidraw0", 0x0ABC, 0x0DEF, product, 0});
        hidRows = {{0x0ABC, 0x0DEF}};
        ZBControllerScriptInfo info = entry(script, ZBControllerScriptInfo::Hid);
        info.usbIds = {{0x0ABC, 0x0DEF}};
        catalog.addEntry(info);
    }

    // `count` MIDI devices known by their USB ids (1234:5678) on input ports, and on output ports
    // of the same name when asked, with one script matched by those ids; the caller creates the
    // controllers (create(slot, input, -1)).
    void listUsbMidiDevices(const std::string& port, const std::string& script, int count, bool withOutput)
    {
        for (int k = 0; k < count; ++k) {
            midi.addInput({port, 0x1234, 0x5678});
            if (withOutput)
                midi.addOutput({port, 0x1234, 0x5678});
        }
        enumerate();
        ZBControllerScriptInfo info = entry(script, ZBControllerScriptInfo::Midi);
        info.usbIds = {{0x1234, 0x5678}};
        catalog.addEntry(info);
    }

    // One such device, its controller created in slot 0.
    ZBHardwareController* createUsbMidi(const std::string& port, const std::string& script, bool withOutput)
    {
        listUsbMidiDevices(port, script, 1, withOutput);
        return create(0, 0, -1);
    }

    void destroy(int32_t slot)
    {
        delete slots[slot];
        slots[slot] = nullptr;
    }

    // Delivers what the fake driver holds and hands the queued messages to their controllers.
    int32_t drain()
    {
        midi.waitIdle();
        ZBMidiDrainActions actions;
        actions.processMidiShortcutMessage = [this](int32_t status, int32_t channel, int32_t data1, int32_t data2,
                                                    int32_t) {
            shortcuts.push_back("unowned " + std::to_string(status) + " " + std::to_string(channel) + " " +
                                std::to_string(data1) + " " + std::to_string(data2));
        };
        return drainMidiQueue(actions);
    }

    // Waits (bounded) until output `index` has sent at least count messages.
    std::vector<std::vector<uint8_t>> waitSent(int index, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto sent = midi.sentMessages(index);
        while (sent.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            sent = midi.sentMessages(index);
        }
        return sent;
    }

    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> calls;
        calls.swap(script->calls);
        return calls;
    }
};
