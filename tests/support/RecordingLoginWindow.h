#pragma once

// A login window for the service plugins' tests: what the plugin asks of it is written to a log
// the test reads, and showing it returns at once.

#include <memory>
#include <string>
#include <vector>

#include "integrations/runtime/ZBOAuth2.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

class RecordingLoginWindow : public ZBServiceLoginWindow {
public:
    RecordingLoginWindow(const ZBLoginWindowSpec& spec, std::shared_ptr<std::vector<std::string>> log)
        : owner(spec.owner), log(std::move(log))
    {
        record("made scheme=" + spec.scheme + " title=" + spec.title.toStdString() + " at " + std::to_string(spec.x) +
               "," + std::to_string(spec.y) + " size " + std::to_string(spec.width) + "x" +
               std::to_string(spec.height));
    }
    ~RecordingLoginWindow() override { record("destroyed"); }

    void centre() override { record("centre"); }
    // As the dialog does: the owner's authorize page is what gets loaded.
    void openAuthorizeURL(const ZBString& scope) override
    {
        record("open " + (owner ? owner->getAuthorizeURL(scope).toStdString() : std::string()));
    }
    void changeURL(const ZBString& url) override { record("load " + url.toStdString()); }
    void showModal() override { record("modal"); }

    // Installs a maker of recording windows for every plugin; the returned log fills as they work.
    static std::shared_ptr<std::vector<std::string>> install()
    {
        auto log = std::make_shared<std::vector<std::string>>();
        ZBServiceBrowserPlugin::setLoginWindowMaker(
            [log](const ZBLoginWindowSpec& spec) { return std::make_unique<RecordingLoginWindow>(spec, log); });
        return log;
    }

private:
    void record(const std::string& line) { log->push_back(line); }

    std::shared_ptr<ZBOAuth2> owner;
    std::shared_ptr<std::vector<std::string>> log;
};
