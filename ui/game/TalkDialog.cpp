/*
 * Lays a marked-up conversation text out as labels and clickable answers on a parchment, and turns
 * the reaction to it into a player command. SetText has to come before the page is shown, since it
 * builds the children, takes the face and fixes the size. A click, a key or the computer side's
 * countdown only posts a pckAnswer command; the page closes when that command's result reaches
 * Answer. AnswerCount, counted by SetText, decides whether a click or key may dismiss the page.
 */
#include "ui/game/TalkDialog.h"

#include <algorithm>

#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Game.h"
#include "world/Commands.h"
#include "world/Cosmetic.h"
#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

std::function<int32_t(TTalkDialog& dialog)> ShowPageHook;

namespace {

constexpr std::string_view kChoice = "<CHOICE>";
constexpr std::string_view kEndChoice = "<ENDCHOICE>";
constexpr int32_t kTextFont = 4;
constexpr int32_t kNameFont = 3;
constexpr int32_t kMargin = 40;
constexpr int32_t kFaceHeight = 95;  // the text reaches at least this far below the top margin
constexpr int32_t kNameDrop = 85;    // the name's top below the face's
constexpr int32_t kNameCentre = 40;  // the name's centre right of the face's left edge

// A reference of the dialog's own on the unit sprite with the given one's ID.
Gfx::TSprite* TakeFace(const Gfx::TSprite* sprite) {
    // Without a sprite or a list the page simply shows no face. A reference got here has to go
    // back through GiveFaceBack.
    Gfx::TSpriteList* list = GameData::UnitSpriteList();
    if (!sprite || !list) return nullptr;
    return list->TryAcquire(int32_t(sprite->ID));
}

}  // namespace

TTalkDialog::TTalkDialog(DXWin::TDXWindowSystem* windowSystem)
    : TVertScrollWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    OnClick = DXWin::TNotifyEvent(this, &TTalkDialog::Dismiss);
    OnKeyDown = DXWin::TKeyEvent(this, &TTalkDialog::HandleKey);
}

TTalkDialog::~TTalkDialog() {
    GiveFaceBack();
    if (Game && Game->TalkDialog == this) Game->TalkDialog = nullptr;
}

void TTalkDialog::GiveFaceBack() {
    if (Gfx::TSpriteList* list = GameData::UnitSpriteList(); Face && list) list->Release(Face);
    // Cleared even when the list is already gone, so a later call, as from the destructor,
    // releases nothing twice.
    Face = nullptr;
}

void TTalkDialog::SetText(Gfx::TSprite* ownerFace, const AnsiString& ownerName, Gfx::TSprite* leaderPortrait,
                          const AnsiString& leaderName, const AnsiString& text) {
    OwnerName = ownerName;
    LeaderName = leaderName;
    Text = text;
    const int32_t w = ParchmentWidth;
    TopMargin = LeftMargin = kMargin;
    Gfx::TFont* font = GlobalFont(kTextFont);

    GiveFaceBack();
    std::string_view rest = text;
    if (rest.starts_with("<0>")) {
        SpeakerName.clear();
        FaceX = 0;
    } else if (rest.starts_with("<1>") || rest.starts_with("<2>")) {
        const bool owner = rest[1] == '1';
        Face = TakeFace(owner ? ownerFace : leaderPortrait);
        SpeakerName = owner ? ownerName : leaderName;
        FaceX = LeftMargin;
    } else {
        throw Exception("TTalkDialog: talker missing!");
    }
    rest.remove_prefix(3);

    const int32_t textX = LeftMargin + (Face ? kFaceColumn : 0);
    // The text gives up both margins and, beside a speaker, the face column: a parchment 500 wide
    // with a face leaves 500 - 80 - 100 = 320, starting at x = 140.
    const int32_t tw = std::max(0, w - 2 * LeftMargin - (FaceX != 0 ? kFaceColumn : 0));
    int64_t y = TopMargin;
    AnswerCount = 0;
    const TClipEvent clip(static_cast<TVertScrollWindow*>(this), &TVertScrollWindow::GetTextClipRect);
    // Stacks one control under the last: its height is that of the text wrapped to the column, and
    // y moves down by it. Without a font the control gets height 0 and the text unwrapped.
    auto place = [&](DXWin::TDXControl& control, std::string_view stretch) {
        const int32_t h = font ? font->WrappedHeight(stretch, tw) : 0;
        control.SetPosition(textX, int32_t(std::min<int64_t>(y, INT32_MAX)));
        control.SetSize(tw, h);
        y += h;
        return font ? font->WrapText(tw, stretch) : AnsiString(stretch);
    };
    while (!rest.empty()) {
        // Without a further choice mark p is the whole remaining length, so the tail becomes one
        // label and the loop ends. With five letters before the mark p is 5: they become a label,
        // and the text up to the end mark becomes an answer, the first with result 2000.
        const size_t p = std::min(rest.find(kChoice), rest.size());
        if (p > 0) {
            auto* label = new TOSKLabel(this, this, 0);
            label->SetFont(font);
            label->SetText(place(*label, rest.substr(0, p)));
            label->SetClipHandler(clip);
        }
        rest.remove_prefix(std::min(rest.size(), p + kChoice.size()));
        if (rest.empty()) break;
        const size_t q = rest.find(kEndChoice);
        if (q == std::string_view::npos) throw Exception("TTalkDialog: <EndChoice> not found!");
        auto* choice = new TOSKChoice(this, this);
        choice->SetFont(font);
        choice->SetText(place(*choice, rest.substr(0, q)));
        choice->SetClipHandler(clip);
        choice->Result = 2000 + AnswerCount;
        choice->OnClick = DXWin::TNotifyEvent(this, &TTalkDialog::ChoiceClick);
        ++AnswerCount;
        rest.remove_prefix(q + kEndChoice.size());
    }

    // The bottom margin equals the top one. With a face the page asks for at least 40 + 95 + 40 =
    // 175, so a single line of text does not cut the portrait short. MaxHeight then caps the
    // height, and two rods are the floor even over that cap.
    int64_t height = std::max<int64_t>(y, Face ? int64_t(TopMargin) + kFaceHeight : 0) + TopMargin;
    height = std::max<int64_t>(std::min<int64_t>(height, MaxHeight), 2 * int64_t(RodHeight));
    SetSize(w, int32_t(height));
}

int32_t TTalkDialog::ChoiceCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < ChildCount(); ++i)
        if (dynamic_cast<TOSKChoice*>(Child(i))) ++n;
    return n;
}

TOSKChoice* TTalkDialog::Choice(int32_t k) const {
    // k counts down only on children that are answers, so labels in between do not shift the
    // index; a k past the last answer gives null.
    for (int32_t i = 0; i < ChildCount(); ++i)
        if (auto* choice = dynamic_cast<TOSKChoice*>(Child(i)); choice && k-- == 0) return choice;
    return nullptr;
}

bool TTalkDialog::IsValidAnswer(int32_t result) const {
    if (AnswerCount == 0) return result == 1;
    // Two answers allow 2000 and 2001; the sum is taken in 64 bits so that it cannot overflow.
    return result >= 2000 && int64_t(result) < 2000 + int64_t(AnswerCount);
}

void TTalkDialog::Answer(int32_t result) {
    if (result != 1 && (result < 2000 || int64_t(result) >= 2000 + int64_t(AnswerCount))) return;
    Answered = true;
    AnswerResult = result;
    EndModal(result);
    Close();
}

void TTalkDialog::PostAnswer(int32_t result) {
    if (Answered || AnswerPosted || !Game || !Game->Scenario) return;
    GameData::TPlayer* side = Game->Scenario->GetPlayerOnTurn();
    if (!side || side->Controller != GameData::pcLocalHuman) return;
    // Set before posting, so a second click or key while the command is under way posts nothing.
    // The page itself stays open until Answer runs.
    AnswerPosted = true;
    side->PostCommand(true, GameData::TPlayerCommand(GameData::pckAnswer, result));
}

void TTalkDialog::Dismiss(DXWin::TDXControl*) {
    if (AnswerCount == 0) PostAnswer(1);
}

void TTalkDialog::ChoiceClick(DXWin::TDXControl* sender) {
    if (auto* choice = dynamic_cast<TOSKChoice*>(sender)) PostAnswer(choice->Result);
}

void TTalkDialog::HandleKey(int32_t& key, DXWin::TDXShiftState shift) {
    // With a modifier held or answers to pick from, the key is left as it came; only a key that
    // dismisses the page is zeroed.
    if ((shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) || AnswerCount > 0) return;
    if (key != VK_ESCAPE && key != VK_RETURN && key != VK_SPACE) return;
    key = 0;
    Dismiss();
}

int32_t TTalkDialog::ShowPage() {
    if (ShowPageHook) return ShowPageHook(*this);
    return ShowModal(false);
}

void TTalkDialog::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (DrawingSuppressed) return;
    // The base painting may end this dialog's life, so alive has to be asked before Face or any
    // other member is read again.
    DXWin::TAlive alive(this);
    TVertScrollWindow::Paint(surface, rect);
    if (!alive || !Face) return;
    RECT band;
    GetTextClipRect(band);
    // The face's corner anchors the name too: with both margins at 40 the name is centred 80 from
    // the window's left edge, its top 125 down.
    const int32_t x = rect.left + FaceX, y = rect.top + TopMargin;
    Face->Draw(surface, 0, x, y, &band);
    if (Gfx::TSprite* frame = GlobalSprite(kSpeakerFrameSprite))
        frame->Draw(surface, 0, x - frame->HotSpotX(), y - frame->HotSpotY(), &band);
    Gfx::DrawTextCentered(GlobalFont(kNameFont), surface, x + kNameCentre, y + kNameDrop, SpeakerName, 0, &band);
}

void TTalkDialog::Update() {
    GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
    GameData::TPlayer* side = scenario ? scenario->GetPlayerOnTurn() : nullptr;
    if (!side) {
        // The game under the page has ended (or was never there): the page
        // goes with it at once, so that nothing of it, drawn or not, stays
        // over the screen that follows and takes its input.
        CloseAtOnce();
        return;
    }
    // A countdown of 2 is lowered on two updates and the third posts the answer; -1 then keeps
    // later updates from posting again before the command arrives.
    if (AutoAnswerCountdown >= 0 && !Answered && side->Controller == GameData::pcComputer) {
        if (AutoAnswerCountdown > 0) {
            --AutoAnswerCountdown;
        } else {
            AutoAnswerCountdown = -1;
            // The choice is this machine's own; every machine then closes
            // the page with the answer the command carries.
            const int32_t answer = AnswerCount > 0 ? 2000 + GameData::CosmeticRandom() % AnswerCount : 1;
            side->PostCommand(true, GameData::TPlayerCommand(GameData::pckAnswer, answer));
        }
    }
    TVertScrollWindow::Update();
}

}  // namespace Main
