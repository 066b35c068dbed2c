#pragma once

#include "PrivateDesktop.h"
#include "RealProgram.h"

#include <QTest>

namespace pelko::uitest {

// The base of a test class whose tests run the real program on a desktop of their own, of
// the kind the class was made for (see PELKO_REGISTER_DESKTOP_TEST). One desktop serves the
// class, and another comes where a test ended it; every test gets a program of its own.
class DesktopTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopTest(PrivateDesktop::Kind kind)
        : m_kind(kind)
    {
    }

protected:
    const PrivateDesktop::Kind m_kind;
    std::unique_ptr<PrivateDesktop> m_desktop;
    std::unique_ptr<RealProgram> m_program;

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = PrivateDesktop::start(m_kind);
        if (!m_desktop->isRunning())
            QSKIP(qPrintable(PrivateDesktop::needs(m_kind)));
    }
    void init()
    {
        if (!m_desktop->isRunning())
            m_desktop = PrivateDesktop::start(m_kind);
        QVERIFY(m_desktop->isRunning());
        m_program = std::make_unique<RealProgram>();
    }
    void cleanup() { m_program.reset(); }
    void cleanupTestCase() { m_desktop.reset(); }
};

} // namespace pelko::uitest
