# The look: theme, brand icon, symbols, gradients, shadows, the small shared controls
set(PELKO_UI_FOLDER_SOURCES
    AppBrandIcon.cpp AppBrandIcon.h
    AppTheme.cpp AppTheme.h
    GradientItems.cpp GradientItems.h
    RoundedCornerMask.cpp RoundedCornerMask.h
    SymbolGlyphs.cpp SymbolGlyphs.h
)
set(PELKO_UI_FOLDER_QML
    AccentSwitch.qml
    BorderlessButton.qml
    DashedRoundedRect.qml
    Divider.qml
    FocusRing.qml
    FormatBadge.qml
    LinearProgressBar.qml
    LinkLabel.qml
    PelkoButton.qml
    PelkoToolTip.qml
    PopupCard.qml
    ResponsiveSpring.qml
    RoundIconButton.qml
    SoftShadow.qml
    SymbolIcon.qml
)
