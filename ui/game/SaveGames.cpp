// Save games of the game object: writing the running scenario with its
// header, thumbnail and transfer, the automatic saves, and reading a save
// back with the texts and scripts of the installed scenario files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/Data/CryptoStream.h"
#include "engine/Data2/Data2.h"
#include "platform/Files.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

namespace Main {

namespace {

using GameData::TConversation;
using GameData::TQuestObjective;
using GameData::TScenario;

// The file a save is written to before it replaces the old one.
AnsiString TemporaryName(const AnsiString& path) { return path + ".tmp"; }

const GameData::TThumbnail& MenuThumbnail() {
    static const GameData::TThumbnail black{};
    return MainMenu ? MainMenu->Thumbnail() : black;
}

// The texts and scripts of the mission's scenario file take the place of
// the saved ones; run-time states stay as saved.
void ApplyReferenceTexts(TScenario& scenario, int32_t mission) {
    const Data2::TGlobalData* data = Data2::GlobalData;
    Data::TDataList<TConversation> conversations{true};
    Data::TDataList<TQuestObjective> objectives{true};
    {
        TScenario reference;
        reference.LoadFromArchive(Data2::OpenedArchive(Data2::ScenarioArchive), data->MissionFiles[mission - 1]);
        TMemoryStream memory;
        reference.SaveConversations(memory);
        reference.SaveObjectives(memory);
        memory.SetPosition(0);
        conversations.LoadFromStream(memory);
        objectives.LoadFromStream(memory);
    }
    for (TConversation* conversation : scenario.Conversations.List) {
        const TConversation* ref = conversations.FindById(conversation->ID);
        if (!ref) continue;
        conversation->Pages = ref->Pages;
        conversation->SetPortrait(ref->FaceId);
        conversation->OwnerName = ref->OwnerName;
        conversation->OwnerType = ref->OwnerType;
        conversation->OwnerId = ref->OwnerId;
        conversation->TargetPlayers = ref->TargetPlayers;
    }
    for (TQuestObjective* objective : scenario.Objectives.List) {
        const TQuestObjective* ref = objectives.FindById(objective->ID);
        if (!ref) continue;
        objective->Check.SetLines(ref->Check.GetLines());
        objective->Text = ref->Text;
        objective->Hidden = ref->Hidden;
        objective->FinalConversationId = ref->FinalConversationId;
    }
}

// The units of one transfer take the place of the other's, in their lists
// and order.
void MoveTransfer(GameData::TTransfer& from, GameData::TTransfer& to) {
    to.Clear();
    while (from.Offered.Count() > 0) to.Offered.Add(from.Offered.List.Extract(0));
    while (from.Chosen.Count() > 0) to.Chosen.Add(from.Chosen.List.Extract(0));
}

// An automatic save that failed: the log has room for the fact, the cause
// (the file and the system's reason) goes to standard error.
void ReportSaveFailure(TGame& game, const Exception& error) {
    game.AddMessage("Game not saved.");
    std::fprintf(stderr, "ostrakand: game not saved: %s\n", error.what());
}

}  // namespace

void TGame::SaveGame(const AnsiString& fileName, bool missionStart, bool transfer) {
    if (!Scenario) return;
    // A save is loaded with the texts of its campaign mission's scenario
    // file: a scenario of no campaign mission (one played on its own) would
    // make a save that no load takes, or one that takes another's texts.
    if (Scenario->Standalone != 0 || !GameData::IsCampaignMission(Mission)) throw Exception(kNoCampaignSave);
    const AnsiString& folder = Data2::SaveDirectory;
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
        const int error = errno;
        throw EFCreateError(Format("Cannot create folder \"%s\". %s", ResolvePath(folder).c_str(), std::strerror(error)));
    }
    // No units stand in a visiting group in the file: those of the selected
    // city of the side on turn are written among its other units, as its
    // deselection would store them. The running game keeps the group whole
    // (it may still walk out of the city).
    GameData::TCity* visited = nullptr;
    if (!missionStart)
        if (GameData::TPlayer* side = Scenario->GetPlayerOnTurn())
            if (GameData::TCity* city = side->GetSelectedCity();
                city && city->VisitingGroup && city->VisitingGroup->GetUnitCount() > 0)
                visited = city;
    // The whole file is made in memory and written in one piece, so that a
    // failure can only be the file's.
    TMemoryStream bytes;
    {
        std::optional<GameData::TStoredVisitorsRecord> stored;
        if (visited) stored.emplace(*visited);
        GameData::WriteSave(bytes,
                            GameData::MakeSaveHeader(*Scenario, Mission, missionStart, transfer, MenuThumbnail()),
                            Transfer, *Scenario);
    }
    const AnsiString target = folder + fileName;
    const AnsiString temporary = TemporaryName(target);
    try {
        Data::TCryptoStream file(temporary, fmCreate, fileName);
        file.WriteBuffer(bytes.Bytes().data(), static_cast<int64_t>(bytes.Bytes().size()));
        // On the disk before it takes the old save's name, so that a power
        // cut leaves the one save or the other whole, never an empty file.
        file.Flush();
    } catch (...) {
        DeleteFile(temporary);
        throw;
    }
    if (!RenameFile(temporary, target)) {
        const int error = errno;
        DeleteFile(temporary);
        throw EFCreateError(Format("Cannot create file \"%s\". %s", ResolvePath(target).c_str(), std::strerror(error)));
    }
    // The new name is on the disk once the folder is.
    if (!FlushDirectory(folder)) {
        const int error = errno;
        throw EWriteError(Format("Cannot write folder \"%s\". %s", ResolvePath(folder).c_str(), std::strerror(error)));
    }
    AddMessage("Game saved.");
}

void TGame::AutoSave() {
    if (MainMenu) MainMenu->CaptureThumbnail();
    try {
        SaveGame(kAutoSaveName, false, false);
    } catch (const Exception& e) {
        ReportSaveFailure(*this, e);
    }
}

void TGame::SaveMissionStart() {
    if (MainMenu) MainMenu->CaptureThumbnail();
    try {
        SaveGame(MissionStartSaveName(Mission), true, Mission > 2);
    } catch (const Exception& e) {
        ReportSaveFailure(*this, e);
    }
}

void TGame::LoadGame(const AnsiString& fileName) {
    // The whole file is read and checked before the running game ends, so
    // that a damaged save costs the player nothing.
    std::unique_ptr<TScenario> scenario;
    GameData::TTransfer transfer;
    GameData::TSaveHeader header;
    {
        Data::TCryptoStream file(Data2::SaveDirectory + fileName, fmOpenRead | fmShareDenyWrite);
        header.LoadFromStream(file);
        Data::CheckData(GameData::IsCampaignMission(header.Mission));
        scenario = std::make_unique<TScenario>();
        GameData::ReadSaveBody(file, header, transfer, *scenario);
        // A scenario played on its own under a campaign mission's number:
        // the game would take it, and refuse every save of it after.
        Data::CheckData(scenario->Standalone == 0);
    }
    ApplyReferenceTexts(*scenario, header.Mission);
    FreeScenario();
    try {
        Mission = header.Mission;
        Scenario = std::move(scenario);
        if (header.Transfer) MoveTransfer(transfer, Transfer);
        if (!header.MissionStart) {
            SetWindowsScenario(Scenario.get());
            AddMessage("Game loaded.");
        }
    } catch (...) {
        // A half-taken scenario is never resumed or saved.
        FreeScenario();
        throw;
    }
}

}  // namespace Main
