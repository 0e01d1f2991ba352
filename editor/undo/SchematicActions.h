// The actions that edit a schematic: pins, links, groups of components,
// module settings and component values. Each captures in its constructor
// what its Undo restores.
#pragma once

#include <memory>
#include <vector>
#include <utility>

#include "editor/LinkHandle.h"
#include "editor/undo/Action.h"
#include "editor/undo/ActionSupport.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

// Declares the edits as classes derived from CAction, which the undo code can drive through one
// interface: Do and Undo, with a Redo of its own where repeating differs from doing. NeedsRebuild,
// Refresh and RelinkWireless are hooks that an action overrides when its change reaches generated
// code or wireless links. Components are held by handle, and parts taken out of the schematic stay
// with the action so that they can be put back. CloneForSync makes the matching edit for a
// synchronised copy, given the handles to translate between.
class CConnectorIn;
class CInstModuleGui;
class CConnectorOut;
class CLink;
class CStateData;

// Stream connector types and the Bus: a change touching them regenerates code.
bool IsStreamRelevantType(int type);

// ---------------------------------------------------------------------------
// Connectors.

class CActionAddConnector : public CAction {
public:
    CActionAddConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin, bool joined = false);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CInstHandle m_component;
    int m_pin;
    // Remembers the side of the pin, since a removed connector has to go into one of two holders
    // of different types.
    bool m_wasInput;
    // Owns a connector that has been taken out, so one that is never put back is freed along with
    // the action.
    std::unique_ptr<CConnectorIn> m_removedInput;
    std::unique_ptr<CConnectorOut> m_removedOutput;
};

class CActionDeleteConnector : public CAction {
public:
    CActionDeleteConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin, bool joined = false);
    // The body has to stand where CConnectorIn and CConnectorOut are complete types, because
    // unique_ptr cannot delete a type that is only forward declared, as they are here.
    ~CActionDeleteConnector() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CInstHandle m_component;
    int m_pin;
    std::unique_ptr<CConnectorIn> m_removedInput;
    std::unique_ptr<CConnectorOut> m_removedOutput;
};

// Keeps only a pin and a direction. Nothing leaves the schematic, so there is nothing to own or
// free.
class CActionMoveConnector : public CAction {
public:
    CActionMoveConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin, bool up);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CInstHandle m_component;
    int m_pin;
    bool m_up;
};

// Both names are kept as values, so neither undo nor redo depends on what the connector is called
// at the time.
class CActionRenameConnector : public CAction {
public:
    CActionRenameConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin, const CString& name);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CInstHandle m_component;
    int m_pin;
    CString m_name;
    CString m_nameBefore;
};

// Unlike the other connector actions, this one overrides the rebuild, refresh and relink hooks: a
// new type can touch stream code and the matching of wireless links.
class CActionChangeConnectorType : public CAction {
public:
    CActionChangeConnectorType(CSchematicModifier* modifier, const CInstHandle& component, int pin, int type);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    CInstHandle m_component;
    int m_pin;
    int m_type;
    // The type to return to, which has to be known before the new one is set.
    int m_typeBefore;
};

// ---------------------------------------------------------------------------
// Links.

class CActionCreateNewLink : public CAction {
public:
    // With `outputRelative` the source pin counts outputs only.
    CActionCreateNewLink(CSchematicModifier* modifier, const CInstHandle& source, int sourcePin,
                         const CInstHandle& target, int input, bool joined = false, bool outputRelative = false);
    // Needed because the removed link and the saved state are raw pointers that the action has to
    // free itself.
    ~CActionCreateNewLink() override;
    void Do() override;
    void Undo() override;
    // Differs from Do, which would make a new link: the one that Undo detached is put back
    // instead.
    void Redo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    // The pin number counted over inputs and outputs together. Code that addresses the source pin
    // should use this and not m_sourcePin, which may count outputs only.
    int SourcePin() const;
    void ReadTypesAfter();

    CInstHandle m_source;
    int m_sourcePin;
    CInstHandle m_target;
    int m_input;
    bool m_outputRelative;
    // The pin types on each side of the step. Both pairs are needed, since an undo runs from the
    // after types back to the before types.
    int m_sourceTypeBefore = 0;
    int m_targetTypeBefore = 0;
    int m_sourceTypeAfter = 0;
    int m_targetTypeAfter = 0;
    // Null after Do and after a successful Redo; set while the action is undone. Two actions must
    // not share this pointer, or the link would be freed twice.
    CLink* m_removedLink = nullptr;
    // Stays null unless the target is a component that keeps its value when linked. The action
    // owns it for its whole life.
    CStateData* m_targetState = nullptr;
};

// Removes one particular link, named by both of its ends, so it also works where the input has
// other links after it.
class CActionDeleteLink : public CAction {
public:
    CActionDeleteLink(CSchematicModifier* modifier, const CInstHandle& source, int sourcePin,
                      const CInstHandle& target, int input);
    ~CActionDeleteLink() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    CInstHandle m_source;
    int m_sourcePin;
    CInstHandle m_target;
    int m_input;
    int m_sourceTypeBefore = 0;
    int m_targetTypeBefore = 0;
    int m_sourceTypeAfter = 0;
    int m_targetTypeAfter = 0;
    // Holds the link while the deletion stands, and is cleared once Undo has reattached it.
    CLink* m_removedLink = nullptr;
};

// Removes whichever link is last on an input. The caller names only the input, and the source end
// is found from the link.
class CActionDeleteTopLink : public CAction {
public:
    CActionDeleteTopLink(CSchematicModifier* modifier, const CInstHandle& component, int input);
    ~CActionDeleteTopLink() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    CInstHandle m_component;
    int m_input;
    // The component at the other end, noted in the constructor for the refresh and relink that
    // follow the removal.
    CInstHandle m_sourceEnd;
    int m_sourceTypeBefore = 0;
    int m_targetTypeBefore = 0;
    int m_sourceTypeAfter = 0;
    int m_targetTypeAfter = 0;
    CLink* m_removedLink = nullptr;
};

// Moves the target end of the last link from one input to another. The link object stays in the
// schematic throughout, so the action owns nothing and needs no destructor.
class CActionMoveLink : public CAction {
public:
    CActionMoveLink(CSchematicModifier* modifier, const CInstHandle& from, int fromInput, const CInstHandle& to,
                    int toInput);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    CInstHandle m_from;
    int m_fromInput;
    CInstHandle m_to;
    int m_toInput;
    // The link's place in its module's list, which a move changes.
    int m_modulePlace = -1;
};

// Changes the order of the links on one input, while their ends stay as they are.
class CActionMoveLinkPos : public CAction {
public:
    CActionMoveLinkPos(CSchematicModifier* modifier, const CInstHandle& component, int input, int from, int to);
    void Do() override;
    void Undo() override;
    // True whatever the base was told: the constructor hands it false, so this override is what
    // makes the action count as joined.
    bool IsJoined() const override { return true; }
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;

private:
    CInstHandle m_component;
    int m_input;
    // Places within the links of this one input, not within the module's list.
    int m_from;
    int m_to;
};

class CActionChangeLinkPoints : public CAction {
public:
    // Takes both point lists over; points are pixels at the viewed zoom.
    CActionChangeLinkPoints(CSchematicModifier* modifier, const CLinkHandle& link,
                            std::vector<Gdiplus::PointF>& before, std::vector<Gdiplus::PointF>& after);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    // For copies: takes the zoom as given and leaves the caller's lists alone, where the public
    // constructor empties them and reads the zoom from the home module.
    CActionChangeLinkPoints(CSchematicModifier* modifier, const CLinkHandle& link,
                            const std::vector<Gdiplus::PointF>& before, const std::vector<Gdiplus::PointF>& after,
                            float zoom);
    // Shared by Do and Undo, which differ only in the list they pass.
    void Apply(const std::vector<Gdiplus::PointF>& points);

    CLinkHandle m_link;
    std::vector<Gdiplus::PointF> m_before;
    std::vector<Gdiplus::PointF> m_after;
    // Both constructors set this, so the default is not what ends up in use. It must stay paired
    // with the two lists, whose points mean nothing without their zoom.
    float m_zoom = 8.0f;
};

// ---------------------------------------------------------------------------
// Groups of components.

class CActionDeleteSelected : public CAction {
public:
    explicit CActionDeleteSelected(CSchematicModifier* modifier);
    ~CActionDeleteSelected() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    // Answers without looking at any types, so deleting even a single component leads to a
    // rebuild.
    bool NeedsRebuild() const override { return true; }
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    // Handles to the components concerned, kept so that the edit does not depend on what is
    // selected later.
    std::vector<CInstHandle> m_list;
    undo::HeldValues m_held;
    undo::WirelessOrder m_wirelessOrder;
};

class CActionOffsetSelected : public CAction {
public:
    // The offset is pixels at the home module's zoom; it is kept as whole
    // grid units, so that a later zoom change does not change the edit.
    CActionOffsetSelected(CSchematicModifier* modifier, float dx, float dy);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    // Takes whole grid units, as stored, and an explicit list. A copy made this way needs no
    // second conversion from pixels, which would depend on the zoom and could round differently.
    CActionOffsetSelected(CSchematicModifier* modifier, std::vector<CInstHandle> list, int dx, int dy);

    std::vector<CInstHandle> m_list;
    int m_dx = 0;
    int m_dy = 0;
};

class CActionResizeSelected : public CAction {
public:
    CActionResizeSelected(CSchematicModifier* modifier, const GridRect& before, const GridRect& after);
    void Do() override;
    void Undo() override;
    // Separate from Do, so a change to one has to be checked against the other.
    void Redo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    // Takes the rectangle as a parameter, so one routine can serve both m_before and m_after.
    void Apply(const GridRect& rect);

    GridRect m_before;
    GridRect m_after;
    std::vector<CInstHandle> m_list;
};

class CActionDropItems : public CAction {
public:
    // The components are in the schematic already: they are taken out at
    // once, so that pushing puts them back.
    CActionDropItems(CSchematicModifier* modifier, int dx, int dy, const std::vector<CInstHandle>& list);
    ~CActionDropItems() override;
    void Do() override;
    void Undo() override;
    // Its own override, since the first Do follows a constructor that has already taken the
    // components out.
    void Redo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override;
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    int m_dx;
    int m_dy;
    std::vector<CInstHandle> m_list;
};

class CActionMakeModule : public CAction {
public:
    explicit CActionMakeModule(CSchematicModifier* modifier);
    ~CActionMakeModule() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    // Fixed at true, whatever the grouped components are.
    bool NeedsRebuild() const override { return true; }
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;
    // The reference points into the action, so it is valid only as long as the action lives. Copy
    // the handle to keep it longer.
    const CInstHandle& GetNewModule() const { return m_module; }

private:
    std::vector<CInstHandle> m_list;
    CInstHandle m_module;
    undo::HeldValues m_held;
};

// ---------------------------------------------------------------------------
// Labels, states and module settings.

class CActionRenameComponent : public CAction {
public:
    CActionRenameComponent(CSchematicModifier* modifier, const CInstHandle& component, const CString& label);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    // A label is more than text here: like the edits on links, renaming overrides both the refresh
    // and the wireless relinking.
    void Refresh(bool afterDo, bool afterRedo, bool afterUndo) override;
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

private:
    CInstHandle m_component;
    CString m_label;
    CString m_labelBefore;
};

// Swaps a component between two complete states. The pointers passed in belong to the action
// afterwards, so the caller must neither delete them nor give them to a second action.
class CActionStateChange : public CAction {
public:
    // Takes both states over.
    CActionStateChange(CSchematicModifier* modifier, const CInstHandle& component, CStateData* before,
                       CStateData* after);
    // Defined where CStateData is complete, which unique_ptr needs to delete the two states.
    ~CActionStateChange() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CInstHandle m_component;
    std::unique_ptr<CStateData> m_before;
    std::unique_ptr<CStateData> m_after;
};

// Built like the state change, with two owned states, but always asks for a rebuild because code
// is what changes.
class CActionChangeCode : public CAction {
public:
    // Takes both code states over.
    CActionChangeCode(CSchematicModifier* modifier, const CInstHandle& component, CStateData* before,
                      CStateData* after);
    ~CActionChangeCode() override;
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool NeedsRebuild() const override { return true; }

private:
    CInstHandle m_component;
    std::unique_ptr<CStateData> m_before;
    std::unique_ptr<CStateData> m_after;
};

// Keeps two plain texts instead of state objects, so nothing has to be handed over or freed by
// hand.
class CActionChangeEdit : public CAction {
public:
    CActionChangeEdit(CSchematicModifier* modifier, const CInstHandle& component, const CString& before,
                      const CString& after);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    void Apply(const CString& text);

    CInstHandle m_component;
    CString m_before;
    CString m_after;
};

// Gives one sync id to a whole list of modules, which may have had different ids before.
class CActionChangeSync : public CAction {
public:
    CActionChangeSync(CSchematicModifier* modifier, const std::vector<CInstHandle>& modules, int16_t syncId,
                      bool keepPainter);
    void Do() override;
    void Undo() override;
    bool KeepsSyncPainter() const override { return m_keepPainter; }
    // The change is to the synchronising itself, so it is not repeated on copies. This is also why
    // the class has no CloneForSync of its own.
    bool AppliesToSyncCopies() const override { return false; }

private:
    std::vector<CInstHandle> m_modules;
    int16_t m_syncId;
    bool m_keepPainter;
    // A list and not a single value, because each module has to get back the id it had.
    std::vector<int32_t> m_before;
};

// The automatic panels are set, not flipped: synchronised copies may differ,
// and each must come back to its own state.
class CActionToggleAutoGui : public CAction {
public:
    CActionToggleAutoGui(CSchematicModifier* modifier, const CInstHandle& module, bool propertiesPanel);
    void Do() override;
    void Undo() override;
    // Lets a caller holding a CAction recognise this kind without a cast.
    bool IsAutoGuiToggle() const override { return true; }
    void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo) override;

protected:
    // Takes the wanted state outright, for copies that must be set to the same state as the first
    // module even if they started out different.
    CActionToggleAutoGui(CSchematicModifier* modifier, const CInstHandle& module, bool propertiesPanel, bool on);
    void Set(bool on);
    bool IsOn() const;
    void SaveBodySize();

    CInstHandle m_module;
    bool m_propertiesPanel;
    // The state to set, and below it the state to return to. They can be equal: a copy that was
    // already on when set to on has to stay on after an undo, where a flip would turn it off.
    bool m_on;
    bool m_before;
    std::pair<int32_t, int32_t> m_bodyBefore{0, 0};
    // Not freed by this class, which declares no destructor for it.
    CInstModuleGui* m_guiBefore = nullptr;
};

// Fixes the panel flag to false. The base has no CloneForSync, so each of the two subclasses
// supplies one that can create its own type.
class CActionToggleAutoMGUI : public CActionToggleAutoGui {
public:
    CActionToggleAutoMGUI(CSchematicModifier* modifier, const CInstHandle& module)
        : CActionToggleAutoGui(modifier, module, false) {}
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    using CActionToggleAutoGui::CActionToggleAutoGui;
};

class CActionToggleAutoPGUI : public CActionToggleAutoGui {
public:
    // Differs from the class above in passing true, which picks the properties panel.
    CActionToggleAutoPGUI(CSchematicModifier* modifier, const CInstHandle& module)
        : CActionToggleAutoGui(modifier, module, true) {}
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    using CActionToggleAutoGui::CActionToggleAutoGui;
};
