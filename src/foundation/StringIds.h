#pragma once
// The ids of the string tables (resources/strings/<CODE>.txt) that the code looks up, by name.
// Each layer's texts are listed here so that two places never give one text two numbers.

namespace Keyquill::sid {

// Program and common buttons.
constexpr int ProgramName = 4000;
constexpr int Ok = 2020;
constexpr int Cancel = 2021;

// Files.
constexpr int FileNotFound = 2074; // "File not found: %1"
constexpr int PathNotFound = 2075; // "Path not found: %1"

// Undo and redo.
constexpr int Undo = 2044;
constexpr int Redo = 2045;

// Palette groups and the disable command.
constexpr int PaletteActions = 2320;
constexpr int PaletteOptions = 2321;
constexpr int PaletteInsert = 2322;
constexpr int PaletteAdditional = 2323;
constexpr int PaletteState = 2324;
constexpr int Disabled = 2335;
constexpr int DisabledHint = 2336;

// Reading data and checking elements.
constexpr int DataCorrupt = 2327;
constexpr int DataNewerFormat = 2328;
constexpr int NodeNotRead = 2329;      // "Node "%1" was not read"
constexpr int AttributeNotRead = 2330; // "Attribute "%1" was not read"
constexpr int ValueMustBeSet = 2331;
constexpr int UnsupportedElement = 2333; // "[Unsupported] element "%1" in this editor"
constexpr int CouldNotFind = 2334;       // "Could not find "%1""

// Checks of text element values.
constexpr int TextNotAllowed = 2384;
constexpr int TextStartLetter = 2387;
constexpr int TextLetters = 2388;
constexpr int TextLatin = 2389;
constexpr int TextDigits = 2390;
constexpr int TextUnderscores = 2391;
constexpr int TextTabs = 2392;
constexpr int TextLineFeeds = 2393;
constexpr int TextSpecials = 2394;
constexpr int TextFileName = 2395; // ... the invalid character: "%1"
constexpr int TextPath = 2396;     // ... the invalid character: "%1"
constexpr int TextFloat = 2397;    // "Unable to convert value "%1" to a [float]"
constexpr int TextInteger = 2398;  // "Unable to convert value "%1" to an [integer]"
constexpr int TextSpaces = 2399;
constexpr int TextLeadingSpace = 2400;
constexpr int TextTrailingSpace = 2401;
constexpr int TextElementRequired = 2402;
constexpr int TextSingleElement = 2403;

// The sheet form's edit commands, find and replace.
constexpr int Cut = 2046;
constexpr int Copy = 2047;
constexpr int Paste = 2048;
constexpr int Delete = 2049;
constexpr int SelectAll = 2050;
constexpr int CopyAsText = 2940;
constexpr int FindCommand = 2941;    // "Find..."
constexpr int FindNext = 2942;       // "Find Next"
constexpr int ReplaceCommand = 2943; // "Replace..."
constexpr int Replacements = 2944;   // "The program has made %1 replacements"
constexpr int ViewPalette = 2947;    // "Palette"
constexpr int NonPrintingCharacters = 2948;
constexpr int ClearAndCloseLog = 2949;   // "Clear and close log"
constexpr int ElementNotFound = 2950;    // "Element with identifier %1 not found"
constexpr int ElementNotShowable = 2951; // "Element with identifier %1 is found, but it cannot be displayed"
constexpr int FindCaption = 2952;
constexpr int ReplaceCaption = 2953;
constexpr int FindWhat = 2954;
constexpr int ReplaceWith = 2955;
constexpr int MatchCase = 2956;
constexpr int Direction = 2957;
constexpr int DirectionUp = 2958;
constexpr int DirectionDown = 2959;
constexpr int ReplaceAll = 2960;
// Titled elements: the palette entries "Description" and "Collapsed".
constexpr int PaletteDescription = 2490;
constexpr int PaletteDescriptionHint = 2491;
constexpr int PaletteCollapsed = 2492;
constexpr int PaletteCollapsedHint = 2493;

// Element kinds.
constexpr int ExpandButtonHint = 2605;

// Comments, logic frames and signs.
constexpr int CommentCaption = 2820;
constexpr int CommentHint = 2821;
constexpr int LogicFrameCaption = 2822;
constexpr int LogicFrameHint = 2823;
constexpr int LogicFrameCaptionHint = 2824; // "Description of the data included in the Logic Frame."
constexpr int PaletteSigns = 2825;
constexpr int SignStar = 2826;
constexpr int SignStarHint = 2827;
constexpr int SignInformation = 2828;
constexpr int SignInformationHint = 2829;
constexpr int SignQuestion = 2830;
constexpr int SignQuestionHint = 2831;
constexpr int SignImportant = 2832;
constexpr int SignImportantHint = 2833;
constexpr int SignStop = 2834;
constexpr int SignStopHint = 2835;
constexpr int SignReady = 2836;
constexpr int SignReadyHint = 2837;

// Web pages, the update check and About.
constexpr int InfoNotFound = 2063; // "The information about the program is not found on the website"
constexpr int NewerVersion = 2064; // "The newer version of the program is available: %1. ..."
constexpr int LatestVersion = 2065;
constexpr int AboutCaption = 2067; // "About %1"
constexpr int NoUpdateServer = 4400;
constexpr int CantOpenUrl = 4401;    // "Can't open URL: %1\r\n%2"
constexpr int NoAnswer = 4402;       // "The server did not answer within %1 seconds"
constexpr int AnswerTooLarge = 4403; // "The answer of the server is larger than %1 KB"
constexpr int NotWebAddress = 4404;

// Snippet elements: the macro keys, the date and time, their palette groups.
constexpr int PaletteControl = 6800;
constexpr int PaletteEditing = 6801;
constexpr int MacroCaret = 6802;
constexpr int MacroReturn = 6803;
constexpr int MacroTab = 6804;
constexpr int MacroBack = 6805; // "Backspace"
constexpr int MacroHome = 6806;
constexpr int MacroEnd = 6807;
constexpr int MacroLeft = 6808;
constexpr int MacroUp = 6809;
constexpr int MacroRight = 6810;
constexpr int MacroDown = 6811;
constexpr int MacroDel = 6812;
constexpr int MacroPaste = 6813;
constexpr int MacroWordLeft = 6814;
constexpr int MacroWordRight = 6815;
constexpr int DateAndTime = 6816;
constexpr int DateAndTimeHint = 6817; // "Date and time in a specified format."

// The main window: menus, commands, tray and hotkeys.
constexpr int MenuFile = 2031;
constexpr int FilePageSetup = 2040;
constexpr int FilePrint = 2041;
constexpr int FileExit = 2042;
constexpr int MenuEdit = 2043;
constexpr int MenuView = 2051;
constexpr int MenuTools = 2053;
constexpr int ToolsSettings = 2054; // "Se&ttings..."
constexpr int MenuHelp = 2056;
constexpr int HelpOnlineHelp = 2058;
constexpr int HelpCheckUpdates = 2059;
constexpr int HelpProgramPage = 2060;
constexpr int HelpSendMessage = 2061;
constexpr int HelpForum = 2062;
constexpr int About = 2066;
constexpr int Palette = 2947;
constexpr int PressInAnyEditor = 4001; // "Press %1 in any editor."
constexpr int LivesInTray = 4002;      // "%1 lives in the notification area."
constexpr int HotKeyTaken = 4003;      // "The hotkey %1 could not be registered: ..."
constexpr int FileImport = 4004;
constexpr int FileExport = 4005;
constexpr int HotKeyUnusable = 4006; // "The hotkey \"%1\" cannot be used: ..."
constexpr int NotADataFile = 4007;   // "The file \"%1\" is not a Keyquill data file ..."
constexpr int AboutText = 4008;
constexpr int DataFileChanged = 4009; // "The data file %1 was changed by another program ..."
constexpr int DataFileChangedNotKept =
    4010; // "The data file %1 was changed by another program ... not saved"

// The settings dialog.
constexpr int LanguageName = 2018;    // the language's own name, in its own table
constexpr int LanguageCaption = 2019; // "Language"
constexpr int Apply = 2023;
constexpr int SettingsCaption = 2055; // "Settings"
constexpr int PageGeneral = 4161;
constexpr int LaunchAutomatically = 4162;
constexpr int ShowInTray = 4163;
constexpr int ShowMainWindowBy = 4164; // "Show the main window by %1"
constexpr int HideMainWindowBy = 4165; // "Hide the main window by %1"
constexpr int HideToTrayByMinimize = 4166;
constexpr int DropDownHotKey = 4167;
constexpr int PageProblemSolving = 4168;
constexpr int ProblemSolvingInfo = 4169;
constexpr int MethodNames = 4170; // one line per method
constexpr int TypingDelay = 4171; // "Delay, ms"
constexpr int PagePalette = 4176;
constexpr int ShowGroupHeadings = 4177;
constexpr int ShowTextOnButtons = 4178;
constexpr int ShowTooltips = 4179;
constexpr int PageEditor = 4180;
constexpr int Appearance = 4181;
constexpr int AppearanceTheme = 4182;
constexpr int GetMoreThemes = 4183;
constexpr int FontSize = 4184;
constexpr int FontSizeNames = 4185; // one line per size
constexpr int FocusNewElements = 4186;
constexpr int DropDownOnFocusNew = 4187;
constexpr int EditorTooltips = 4188;
constexpr int IncreaseWorkspaceHeight = 4189;
constexpr int UseAccessibilityBus = 4190;
constexpr int UseAccessibilityBusInfo = 4191;
constexpr int DataFile = 4192;
constexpr int Browse = 4193;
constexpr int DataFolderNotCreated = 4194; // "The folder \"%1\" of the data file cannot be created"
constexpr int HotKeyHeld = 4195;           // "The hotkey %1 is already used by another program ..."
constexpr int NotAHotKey = 4196;
constexpr int ValueOutOfRange = 4197; // "\"%1\" must be a whole number from %2 to %3"
constexpr int DataFileNameEmpty = 4198;
constexpr int PageSounds = 4206;
constexpr int SoundsEnabled = 4207;

constexpr int DataFileUnreadable = 7950; // "The data file \"%1\" could not be read: %2 ..."
constexpr int DataFileKeptAside = 7951;  // "The data file that could not be read was kept as \"%1\"."
constexpr int DataFileKeepAsideFailed = 7952;

// Data elements.
constexpr int DataGroupEdit = 2780;
constexpr int DataEdit = 2781;
constexpr int DataEditHint = 2782;
constexpr int DataOpenWith = 2783;
constexpr int DataApply = 2784;
constexpr int DataApplyHint = 2785;
constexpr int DataCancel = 2786;
constexpr int DataCancelHint = 2787;
constexpr int DataGroupFormat = 2788;
constexpr int DataFormatBmp = 2789; // the hint of each format is its caption's id + 6
constexpr int DataFormatIco = 2790;
constexpr int DataFormatCur = 2791;
constexpr int DataFormatPng = 2792;
constexpr int DataFormatGif = 2793;
constexpr int DataFormatJpeg = 2794;
constexpr int DataFormatWarning = 2801;
constexpr int DataLoadFromFile = 2802;
constexpr int DataLoadFromFileHint = 2803;
constexpr int DataSaveToFile = 2804;
constexpr int DataSaveToFileHint = 2805;
constexpr int DataUnpackError = 2806;
constexpr int DataTooLarge = 2807; // "... more than %1 MB ..."
constexpr int DataAllImages = 2808;
constexpr int DataExternalEditing = 2809;
constexpr int DataInvalidType = 2810;
constexpr int DataReadError = 2811;
constexpr int DataImage = 2812;
constexpr int DataImageHint = 2813;
constexpr int DataTemporaryFileError = 2814; // "... in %1: %2"
constexpr int DataEditorStartError = 2815;   // "The program \"%1\" could not be started: %2"
constexpr int DataEditedFileBroken = 2816;   // "The edited file \"%1\" is not a readable picture ..."

} // namespace Keyquill::sid
