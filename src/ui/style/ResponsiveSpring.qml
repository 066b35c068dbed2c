import QtQuick

// A spring given by its response (seconds per oscillation) and damping fraction.
// SpringAnimation steps every 16 ms with v += spring·Δ − damping·v and x += v·0.016,
// so stiffness ω² and damping 2ζω scale by 0.016.
SpringAnimation {
    property real response: 0.3
    property real dampingFraction: 0.8
    readonly property real omega: 2 * Math.PI / response

    spring: omega * omega * 0.016
    damping: Math.min(1, 2 * dampingFraction * omega * 0.016)
}
