// A program that starts a temporary guardian as the real ones do and is then told, a line
// at a time on its standard input, what to do: "watch PATH", "release PATH", or "end" for
// the clean end. It answers "ok" once it is started and after each line, and runs until
// it is killed.
#include "engine/TemporaryGuardian.h"

#include <QFile>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

int main()
{
    std::optional<pelko::TemporaryGuardian> guardian(std::in_place);
    std::cout << "ok" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string_view command(line);
        const auto path = [&](std::string_view verb) {
            return QFile::decodeName(QByteArray::fromStdString(line.substr(verb.size())));
        };
        if (command.starts_with("watch "))
            pelko::TemporaryGuardian::watch(path("watch "));
        else if (command.starts_with("release "))
            pelko::TemporaryGuardian::release(path("release "));
        else if (command == "end")
            guardian.reset();
        std::cout << "ok" << std::endl;
    }
    // Killed, not ended, whatever its input does.
    for (;;)
        ::pause();
}
