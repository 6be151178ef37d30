// The main menu's options page: the three volumes (heard while the bars
// move), the movement speed, the difficulty and two switches; OK keeps them
// and writes the settings file, CANCEL goes back to what was in force.
#include "engine/DSFrame/DSFramework.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Settings.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace Main {

namespace {

using GameData::GameSettings;

constexpr int32_t kBarX = 130, kBarWidth = 300, kBarHeight = 15;
constexpr int32_t kVolumeRepeat = 2;
constexpr int32_t kEffectsPreview = 4;  // preloaded effect
constexpr int32_t kSpeechPreview = 1;   // narration sound ID
constexpr int32_t kSpeechPreviewStart = 121250;

struct TLabel {
    int32_t Y;
    const char* Text;
};
// Each label stands 32 above its bar in BuildOptionsPage: 102 and 134, 152 and 184, 202 and 234,
// 267 and 299. The difficulty label at 317 and its bar at 349 keep the same distance, so move them
// in pairs.
constexpr TLabel kLabels[] = {
    {102, "Music volume:"}, {152, "Sound effects volume:"}, {202, "Speech volume:"}, {267, "Movement speed:"},
};
constexpr int32_t kDifficultyLabelY = 317;
// Above the volume bars when they are off for want of a sound device.
constexpr int32_t kNoSoundY = 70;
constexpr const char* kNoSoundText = "No sound device: volumes are off";
constexpr const char* kDifficultyNames[] = {"Easy", "Normal", "Hard"};

// Null means no sound device, and each user on this page tests for it.
DSFrame::TDSFramework* Sound() { return DSFrame::DSFramework; }

// The position runs from 0 to max inclusive, so a max of 4 gives five steps.
TSpriteScrollBar* Bar(DXWin::TDXGroup* group, int32_t y, int32_t max, int32_t repeat) {
    auto* bar = new TSpriteScrollBar(group, false, 26, 52);
    bar->SetPosition(kBarX, y);
    bar->SetSize(kBarWidth, kBarHeight);
    bar->Min = 0;
    bar->Max = max;
    bar->RepeatInterval = repeat;
    return bar;
}

void SetBar(TSpriteScrollBar* bar, int32_t position) {
    bar->Position = position;
    bar->UpdatePosition(false);
    // Taken from Position after UpdatePosition, not from the argument, so it matches whatever the
    // bar settled on. A value set by the program then doesn't count as a change still to be
    // reported, which would run the volume handlers.
    bar->LastNotified = bar->Position;
}

}  // namespace

void TMainMenu::BuildOptionsPage() {
    DXWin::TDXGroup* group = Pages[mpOptions];
    MusicBar = Bar(group, 134, 100, kVolumeRepeat);
    MusicBar->OnChange = DXWin::TNotifyEvent(this, &TMainMenu::MusicVolumeChanged);
    EffectsBar = Bar(group, 184, 100, kVolumeRepeat);
    EffectsBar->OnChange = DXWin::TNotifyEvent(this, &TMainMenu::EffectsVolumeChanged);
    SpeechBar = Bar(group, 234, 100, kVolumeRepeat);
    SpeechBar->OnChange = DXWin::TNotifyEvent(this, &TMainMenu::SpeechVolumeChanged);
    // Speed and difficulty have no change handler: they have no effect until ApplyOptions reads
    // the bars. Difficulty runs from 0 to 2, matching kDifficultyNames.
    SpeedBar = Bar(group, 299, 4, 20);
    DifficultyBar = Bar(group, 349, 2, 20);
    ConfirmEndTurnBox = new TMenuCheckBox(group, this);
    ConfirmEndTurnBox->SetPosition(134, 389);
    ConfirmEndTurnBox->Text = "Confirm end turn";
    CastInAutoCombatBox = new TMenuCheckBox(group, this);
    CastInAutoCombatBox->SetPosition(134, 426);
    CastInAutoCombatBox->Text = "Allow casting in auto combat";
    OptionsOk = PageButton(group, 136, "OK", "Confirm changes", &TMainMenu::ConfirmOptions);
    OptionsCancel = PageButton(group, 336, "CANCEL", "Cancel changes", &TMainMenu::CancelOptions);
}

void TMainMenu::ShowOptionsPage() {
    page_ = mpOptions;
    DisableMainButtons();
    Highlight(mbOptions);
    // Must be taken before the player can move a bar, because the volume handlers write straight
    // into GameSettings. RestoreOptions goes back to this copy.
    settingsCopy_ = GameSettings;
    LoadOptionControls();
    Pages[mpOptions]->Show();
    Data2::TGlobalData* data = Data2::GlobalData;
    // The menu music plays even at volume 0, so that raising the bar is heard at once.
    if (DSFrame::TDSFramework* sound = Sound(); sound && data && !sound->IsTrackPlaying(GameData::kMusicTrack))
        sound->PlayFromList(GameData::kMusicTrack, &data->MusicBank, data->MusicIds[0], GameSettings.MusicVolume, 0,
                            false, true);
}

void TMainMenu::LoadOptionControls() {
    SetBar(SpeedBar, GameSettings.MovementSpeed);
    SetBar(DifficultyBar, GameSettings.Difficulty);
    ConfirmEndTurnBox->Checked = GameSettings.ConfirmEndTurn != 0;
    CastInAutoCombatBox->Checked = GameSettings.CastInAutoCombat != 0;
    // Without a device the volume bars are switched off and show 0, but the volumes in
    // GameSettings are left alone; ApplyOptions takes care not to store those zeros.
    const bool device = Sound() != nullptr;
    for (TSpriteScrollBar* bar : {MusicBar, EffectsBar, SpeechBar}) bar->SetEnabled(device);
    SetBar(MusicBar, device ? GameSettings.MusicVolume : 0);
    SetBar(EffectsBar, device ? GameSettings.SFXVolume : 0);
    SetBar(SpeechBar, device ? GameSettings.SpeechVolume : 0);
}

void TMainMenu::PaintOptionsPage(IDirectDrawSurface7* surface, const RECT&) {
    if (PageSprites[7]) PageSprites[7]->Draw(surface, 0, 70, 39);
    Gfx::TFont* font = Fonts[8];
    if (!font) return;
    for (const TLabel& label : kLabels) font->DrawText(surface, 135, label.Y, label.Text, 0);
    if (!Sound()) font->DrawText(surface, 135, kNoSoundY, kNoSoundText, 0);
    // Read from the bar, not from GameSettings, so the name follows the bar before OK is pressed.
    // A position outside 0 to 2 gives an empty name.
    const int32_t difficulty = DifficultyBar->Position;
    const char* name = difficulty >= 0 && difficulty <= 2 ? kDifficultyNames[difficulty] : "";
    font->DrawText(surface, 135, kDifficultyLabelY, Format("%s: %s", "Difficulty", name), 0);
}

void TMainMenu::MusicVolumeChanged(DXWin::TDXControl*) {
    // In force at once, without waiting for OK; CANCEL undoes it through settingsCopy_.
    GameSettings.MusicVolume = MusicBar->Position;
    if (DSFrame::TDSFramework* sound = Sound()) sound->SetVolume(GameData::kMusicTrack, GameSettings.MusicVolume);
}

void TMainMenu::EffectsVolumeChanged(DXWin::TDXControl*) {
    GameSettings.SFXVolume = EffectsBar->Position;
    DSFrame::TDSFramework* sound = Sound();
    if (!sound) return;
    const int32_t volume = GameSettings.SFXVolume;
    // While the preview or another sound is on the track, only its volume changes, so dragging the
    // bar doesn't restart it at each step. A new preview starts only when the track is silent and
    // the volume is above 0.
    if (sound->IsTrackPlaying(GameData::kAmbienceTrack)) {
        sound->SetVolume(GameData::kAmbienceTrack, volume);
    } else if (volume > 0) {
        // This preview needs a track of its own and so bypasses PlayMenuSample, which is why the
        // hook is called here.
        if (MenuSoundHook) MenuSoundHook(kEffectsPreview);
        if (Data2::TGlobalData* data = Data2::GlobalData)
            sound->PlayStreamOnTrack(GameData::kAmbienceTrack, data->PreloadedSounds[kEffectsPreview], volume, 0, false,
                                     false);
    }
}

void TMainMenu::SpeechVolumeChanged(DXWin::TDXControl*) {
    GameSettings.SpeechVolume = SpeechBar->Position;
    DSFrame::TDSFramework* sound = Sound();
    if (!sound) return;
    const int32_t volume = GameSettings.SpeechVolume;
    // Works as in EffectsVolumeChanged, with a narration on the speech track: adjust what is
    // playing, otherwise start the preview unless the volume is 0.
    if (sound->IsTrackPlaying(GameData::kSpeechTrack)) {
        sound->SetVolume(GameData::kSpeechTrack, volume);
    } else if (volume > 0) {
        // The sound framework starts a sound shorter than the preview's
        // start from its beginning.
        if (Data2::TGlobalData* data = Data2::GlobalData)
            sound->PlayFromList(GameData::kSpeechTrack, &data->NarrationBank, kSpeechPreview, volume,
                                kSpeechPreviewStart, false, false);
    }
}

void TMainMenu::ApplyOptions() {
    DSFrame::TDSFramework* sound = Sound();
    // Without a device the bars show 0, and storing them would lose the player's volumes. The
    // other settings are taken over either way.
    if (sound) {
        GameSettings.MusicVolume = MusicBar->Position;
        GameSettings.SFXVolume = EffectsBar->Position;
        GameSettings.SpeechVolume = SpeechBar->Position;
    }
    GameSettings.MovementSpeed = SpeedBar->Position;
    GameSettings.Difficulty = DifficultyBar->Position;
    GameSettings.ConfirmEndTurn = ConfirmEndTurnBox->Checked ? 1 : 0;
    GameSettings.CastInAutoCombat = CastInAutoCombatBox->Checked ? 1 : 0;
    SaveSettings();
    if (sound) {
        // ShowOptionsPage keeps the music running even at volume 0; once that volume is confirmed
        // the track is stopped. The other two tracks are stopped at any volume, to end the
        // previews.
        if (GameSettings.MusicVolume == 0) sound->Stop(GameData::kMusicTrack);
        sound->Stop(GameData::kAmbienceTrack);
        sound->Stop(GameData::kSpeechTrack);
    }
}

void TMainMenu::RestoreOptions() {
    // Puts back all settings at once and comes first, since the sound calls below use the restored
    // volume. The settings file isn't written, as nothing was saved while the page was open.
    GameSettings = settingsCopy_;
    if (DSFrame::TDSFramework* sound = Sound()) {
        sound->SetVolume(GameData::kMusicTrack, GameSettings.MusicVolume);
        if (GameSettings.MusicVolume == 0) sound->Stop(GameData::kMusicTrack);
        sound->Stop(GameData::kAmbienceTrack);
        sound->Stop(GameData::kSpeechTrack);
    }
}

void TMainMenu::ConfirmOptions() {
    // Settings are stored before leaving, because LeavePage may resume the game directly, and the
    // game should find the new values.
    ApplyOptions();
    LeavePage();
}

void TMainMenu::CancelOptions() {
    RestoreOptions();
    LeavePage();
}

}  // namespace Main
