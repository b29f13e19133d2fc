// A ParserState built by hand for tests of the replay readers: Deadlock-like
// serializers (player controller with its player data, hero pawn with its
// ability component and modifier-state masks, game rules proxy, abilities)
// and entities whose fields are given by dotted name.
//
//   ReplayStateBuilder b;
//   b.controller(1).set("m_steamID", FieldValue::u64(7)).handle("m_hHeroPawn", 2);
//   b.pawn(2).vector("m_CCitadelAbilityComponent.m_vecAbilities", {handle_value(3)});
//   b.ability(3, 1234);
//   tarvel::ParserState state = b.build();
//
// A name that does not resolve on the entity's class fails the test that
// gave it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_value.hpp"
#include "tarvel/entity/flattened.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk_test {

// An entity handle naming slot `index` (serial bits above the index).
inline std::uint32_t entity_handle(std::int32_t index, std::uint32_t serial = 3) {
  // The serial starts at bit 14 and the index is not masked, so only indices below 16384 stay
  // clear of it; index 2 with serial 3 gives (3 << 14) | 2 = 49154.
  return (serial << 14) | static_cast<std::uint32_t>(index);
}
// Uses the default serial 3, the same serial build gives every entity id, so a handle made here
// names the entity that build places at that slot.
inline tarvel::FieldValue handle_value(std::int32_t index) {
  return tarvel::FieldValue::u32(entity_handle(index));
}

// The constructor installs a fixed set of serializers once. Entity builders are kept by slot
// index, and build turns them into a fresh ParserState on each call, resolving each dotted field
// name against its class serializer only at that point.
class ReplayStateBuilder {
 public:
  // Collects a class name, an ordered list of dotted field names with values, and an active flag;
  // nothing is checked until ReplayStateBuilder::build.
  class EntityBuilder {
   public:
    // Appends without merging: a name given twice is kept twice, and at build time the later value
    // replaces the earlier one.
    EntityBuilder& set(std::string name, tarvel::FieldValue value) {
      fields_.emplace_back(std::move(name), std::move(value));
      return *this;
    }
    EntityBuilder& handle(std::string name, std::int32_t index) {
      return set(std::move(name), handle_value(index));
    }
    // The vector's length and its elements "{name}.{i}".
    EntityBuilder& vector(const std::string& name, std::vector<tarvel::FieldValue> elements) {
      set(name, tarvel::FieldValue::u32(static_cast<std::uint32_t>(elements.size())));
      // The length is stored under the bare name before any element, and the elements are moved
      // out of the by-value argument.
      for (std::size_t i = 0; i < elements.size(); ++i) {
        set(name + "." + std::to_string(i), std::move(elements[i]));
      }
      return *this;
    }
    // A vector of structures: the length and "{name}.{i}.{member}" per element.
    EntityBuilder& structs(
        const std::string& name,
        std::vector<std::vector<std::pair<std::string, tarvel::FieldValue>>> elements) {
      set(name, tarvel::FieldValue::u32(static_cast<std::uint32_t>(elements.size())));
      // Each member becomes name, index and member joined by dots; for example, name "v", element
      // 1 and member "x" give "v.1.x".
      for (std::size_t i = 0; i < elements.size(); ++i) {
        for (auto& [member, value] : elements[i]) {
          set(name + "." + std::to_string(i) + "." + member, std::move(value));
        }
      }
      return *this;
    }
    // A dormant entity is still placed in its slot, with only active set to false.
    EntityBuilder& dormant() {
      active_ = false;
      return *this;
    }

   private:
    friend class ReplayStateBuilder;
    // Private, so an entity builder is only started through ReplayStateBuilder::entity, which
    // keeps it in entities_.
    explicit EntityBuilder(std::string class_name) : class_name_(std::move(class_name)) {}

    std::string class_name_;
    std::vector<std::pair<std::string, tarvel::FieldValue>> fields_;
    bool active_ = true;
  };

  // Declares every serializer the helper builders name. Fields with a third entry name another
  // serializer, and each such serializer is declared above the field that names it.
  ReplayStateBuilder() {
    entity_test::Flattened f;
    f.serializer("DynamicAbilityValues_t",
                 {f.field({"uint32", "m_SourceAbilityID"}), f.field({"int32", "m_eValType"}),
                  f.field({"float32", "m_flValue"}),
                  f.field({"CUtlVector< uint32 >", "m_vecImbuedAbilities"})});
    f.serializer("AbilityUpgradeState_t",
                 {f.field({"uint32", "m_ItemID"}), f.field({"uint32", "m_nUpgradeInfo"})});
    f.serializer("StatViewerModifierValues_t",
                 {f.field({"uint32", "m_SourceModifierID"}), f.field({"int32", "m_eValType"}),
                  f.field({"float32", "m_flValue"})});
    f.serializer("ImbuementInfo_t", {f.field({"uint32", "m_SourceItemID"}),
                                     f.field({"CUtlVector< uint32 >", "m_vecImbuedAbilities"})});
    f.serializer("PlayerDataGlobal_t",
                 {f.field({"int32", "m_nHeroID"}), f.field({"int32", "m_iLevel"}),
                  f.field({"CUtlVector< uint32 >", "m_vecUpgrades"}),
                  f.field({"CUtlVectorEmbeddedNetworkVar< DynamicAbilityValues_t >",
                           "m_vecDynamicAbilityValues", "DynamicAbilityValues_t"}),
                  f.field({"CUtlVectorEmbeddedNetworkVar< AbilityUpgradeState_t >",
                           "m_vecAbilityUpgradeState", "AbilityUpgradeState_t"}),
                  f.field({"CUtlVectorEmbeddedNetworkVar< StatViewerModifierValues_t >",
                           "m_vecStatViewerModifierValues", "StatViewerModifierValues_t"}),
                  f.field({"CUtlVectorEmbeddedNetworkVar< ImbuementInfo_t >", "m_vecImbuements",
                           "ImbuementInfo_t"})});
    f.serializer("CCitadelPlayerController",
                 {f.field({"uint64", "m_steamID"}), f.field({"uint32", "m_nTickBase"}),
                  f.field({"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"}),
                  f.field({"CHandle< CBasePlayerPawn >", "m_hPawn"}),
                  f.field({"PlayerDataGlobal_t", "m_PlayerDataGlobal", "PlayerDataGlobal_t"})});
    f.serializer("CCitadelAbilityComponent",
                 {f.field({"CNetworkUtlVectorBase< CHandle< CBaseEntity > >", "m_vecAbilities"})});
    f.serializer("CModifierProperty", {f.field({"uint32[2]", "m_bvEnabledPredictedStateMask"}),
                                       f.field({"uint32[2]", "m_bvEnabledStateMask"}),
                                       f.field({"uint32[2]", "m_bvDisabledStateMask"})});
    f.serializer("CCitadelPlayerPawn",
                 {f.field({"float32", "m_flGravityScale"}),
                  f.field({"bool", "m_bInRegenerationZone"}), f.field({"Vector", "m_vecVelocity"}),
                  f.field({"CCitadelAbilityComponent", "m_CCitadelAbilityComponent",
                           "CCitadelAbilityComponent"}),
                  f.field({"CModifierProperty*", "m_pModifierProp", "CModifierProperty"})});
    f.serializer("CCitadelGameRules", {f.field({"float32", "m_flGameStartTime"}),
                                       f.field({"int32", "m_nTotalPausedTicks"})});
    f.serializer("CCitadelGameRulesProxy",
                 {f.field({"CCitadelGameRules*", "m_pGameRules", "CCitadelGameRules"})});
    f.serializer("CCitadelBaseAbility",
                 {f.field({"uint32", "m_nSubclassID"}), f.field({"int32", "m_iStacks"}),
                  f.field({"int32", "m_iMaxAbilityCharges"})});
    // If installing fails, the test is marked failed but the builder stays usable with empty
    // serializers, so every field name given later also fails to resolve.
    auto installed = f.install(entity_test::game_profile());
    EXPECT_TRUE(installed.has_value());
    if (installed) serializers_ = std::move(*installed);
  }

  // insert_or_assign replaces an earlier builder at the same index and drops its fields. The
  // returned reference points into a std::map, so it stays valid while other entities are added.
  EntityBuilder& entity(std::int32_t index, std::string class_name) {
    auto [it, inserted] = entities_.insert_or_assign(index, EntityBuilder(std::move(class_name)));
    return it->second;
  }
  EntityBuilder& controller(std::int32_t index) {
    return entity(index, "CCitadelPlayerController");
  }
  EntityBuilder& pawn(std::int32_t index) { return entity(index, "CCitadelPlayerPawn"); }
  EntityBuilder& rules_proxy(std::int32_t index) { return entity(index, "CCitadelGameRulesProxy"); }
  // An ability entity starts with its subclass id set, and further fields can be chained on the
  // returned builder.
  EntityBuilder& ability(std::int32_t index, std::uint32_t subclass) {
    return entity(index, "CCitadelBaseAbility")
        .set("m_nSubclassID", tarvel::FieldValue::u32(subclass));
  }

  // At least `count` slots (empty past the last entity).
  ReplayStateBuilder& slots(std::size_t count) {
    // This is only a lower bound: build still grows the slot list to reach any entity whose index
    // is past count.
    slot_count_ = count;
    return *this;
  }
  // Without this call the tick is 100.
  ReplayStateBuilder& tick(std::int32_t tick) {
    tick_ = tick;
    return *this;
  }

  const tarvel::SerializerContainer& serializers() const { return serializers_; }

  // Being const, build can be called repeatedly; each call copies the serializers and the field
  // values into a new state.
  tarvel::ParserState build() const {
    tarvel::ParserState state = tarvel::ParserState::create();
    state.serializers = serializers_;
    state.tick = tick_;
    // Each tick lasts 1/64 s, which is 0.015625 s.
    state.tick_interval = 1.0f / 64.0f;
    // Resizing to the requested count first keeps trailing empty slots even when the last entity
    // sits at a lower index.
    state.entities.slots.resize(slot_count_);
    for (const auto& [index, def] : entities_) {
      // An unknown class gives a null result. Such an entity is still placed, and the check below
      // fails only if it was given fields.
      const auto serializer = serializers_.find(def.class_name_);
      // A class without serializer may stand in slots, but holds no fields.
      EXPECT_TRUE(serializer != nullptr || def.fields_.empty()) << def.class_name_;
      tarvel::Entity e;
      e.class_name = std::make_shared<const std::string>(def.class_name_);
      // Serial 3 matches the default of entity_handle.
      e.id = {index, 3};
      e.active = def.active_;
      for (const auto& [name, value] : def.fields_) {
        // Without a serializer the key is empty, so each field of that entity also reports a
        // failure.
        const auto key = serializer ? serializer->resolve_field_key(name) : std::nullopt;
        EXPECT_TRUE(key.has_value()) << def.class_name_ << " has no field " << name;
        if (key) e.fields.insert_or_assign(*key, tarvel::FieldValue(value));
      }
      // For example, slots(4) with an entity at index 6 grows the list to 7 slots, and slots 4 and
      // 5 stay empty.
      if (state.entities.slots.size() <= static_cast<std::size_t>(index)) {
        state.entities.slots.resize(static_cast<std::size_t>(index) + 1);
      }
      state.entities.slots[static_cast<std::size_t>(index)] = std::move(e);
    }
    return state;
  }

 private:
  // Ordered by index, so build places entities in increasing slot order.
  tarvel::SerializerContainer serializers_;
  std::map<std::int32_t, EntityBuilder> entities_;
  std::size_t slot_count_ = 0;
  std::int32_t tick_ = 100;
};

// Sets the pawn's three state masks (two words each): `enabled` for the
// enabled mask, zero words for the other two.
inline void set_state_masks(tarvel::ParserState& state, std::int32_t pawn_slot,
                            const std::vector<std::uint32_t>& enabled) {
  // The state must hold a CCitadelPlayerPawn serializer and an entity at pawn_slot; both are
  // dereferenced without a check.
  const auto serializer = state.serializers.find("CCitadelPlayerPawn");
  tarvel::Entity& pawn = *state.entities.slots[static_cast<std::size_t>(pawn_slot)];
  for (const char* mask :
       {"m_bvEnabledStateMask", "m_bvEnabledPredictedStateMask", "m_bvDisabledStateMask"}) {
    // Each mask is a member of the pawn's m_pModifierProp, so its key comes from the dotted path,
    // and each word's key comes from appending the word index w.
    const auto key = serializer->resolve_field_key(std::string("m_pModifierProp.") + mask);
    EXPECT_TRUE(key.has_value()) << mask;
    if (!key) continue;
    for (std::uint32_t w = 0; w < 2; ++w) {
      // Only the enabled mask takes words from enabled, and only as many as it has: {5} writes 5
      // and then 0, and words past the second are ignored. Every other word is set to 0, replacing
      // any earlier value.
      const bool on = std::string_view(mask) == "m_bvEnabledStateMask" && w < enabled.size();
      pawn.fields.insert_or_assign(*tarvel::field_key_append(*key, w),
                                   tarvel::FieldValue::u32(on ? enabled[w] : 0));
    }
  }
}

}  // namespace vesk_test
