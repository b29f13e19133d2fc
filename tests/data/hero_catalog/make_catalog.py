"""Writes the catalog that matches the forge's synthetic match (tools/forge/lib/match*).

Every hero of the forge's pool, its four abilities (hero id * 1000 + 1..4) and primary weapon,
the 120 items (100000..100119), the match's modifier kinds (the two disabling ones declare the
state bits the forge sets on the pawn), the heroes' innate modifiers, the barrier modifier and
the value types of the players' stat-viewer values, and the ability-stat values of
ability_stat_values below.
Run it from this directory after changing either side: python3 make_catalog.py
"""

import json

HEROES = [1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 27, 31, 35, 50,
          52, 58, 60, 63, 64]
MODIFIER_KINDS = [0x1D2E3F40, 0x22A1B3C4, 0x3B4C5D6E, 0x44F0E1D2, 0x5A6B7C8D, 0x61728394,
                  0x7F8E9DAC, 0x0BADF00D]
ITEM_MODIFIER = 0x4E5D6C7B
INNATE_MODIFIERS = [0x6A1B2C3D, 0x6A1B2C3E, 0x6A1B2C3F]
BARRIER_MODIFIER = 0xFE62258E
# The forge gives each bought item a stat-viewer value of type 1..60; every type names a stat
# that adds up without limits on how many values it takes.
VALUE_TYPE_STATS = [
    "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST", "MODIFIER_VALUE_TECH_RESIST",
    "MODIFIER_VALUE_MELEE_RESIST", "MODIFIER_VALUE_STATUS_RESISTANCE",
    "MODIFIER_VALUE_BULLET_LIFESTEAL", "MODIFIER_VALUE_TECH_LIFESTEAL",
    "MODIFIER_VALUE_AMMO_CLIP_SIZE", "MODIFIER_VALUE_STAMINA", "MODIFIER_VALUE_SPRINT_SPEED_BONUS",
    "MODIFIER_VALUE_MOVEMENT_SPEED_MAX",
]
HEADER = {"client_version": "6100", "source_commit": "f0e1d2c"}


def hero(i, hero_id):
    name = f"hero_{hero_id}"
    return {
        "record_key": name,
        "definition_path": f"heroes/{name}",
        "hero_id": hero_id,
        "display_name": f"Hero {hero_id}",
        "definition": {
            "m_mapStartingStats": {
                "EMaxMoveSpeed": 6.5 + 0.25 * (i % 4),
                "ESprintSpeed": 2.0,
                "EStamina": 3,
                "EStaminaRegenPerSecond": 0.2,
                "ELightMeleeDamage": 50,
                "EHeavyMeleeDamage": 116,
                "EGroundDashDuration": 0.3,
                "EGroundDashDistanceInMeters": 4.5,
                "EAirDashDuration": 0.35,
                "EAirDashDistanceInMeters": 5.0,
                "EBulletArmorDamageReduction": 0,
                "ETechArmorDamageReduction": 5 * (i % 3),
                "EMeleeResist": 0,
                "EDebuffResist": 10 * (i % 2),
                "EBulletLifesteal": 0,
                "ETechLifesteal": 0,
                "ETechPower": 0,
            },
            "m_mapBoundAbilities": dict(
                {"ESlot_Weapon_Primary": f"weapon_{hero_id}"},
                **{f"ESlot_Signature_{k}": f"ability_{hero_id}_{k}" for k in range(1, 5)}),
            "m_mapLevelInfo": {
                str(level): {"m_bUseStandardUpgrade": level > 1} for level in range(1, 31)},
            "m_mapStandardLevelUpUpgrades": {
                "MODIFIER_VALUE_BASE_MELEE_DAMAGE_FROM_LEVEL": 1.5,
                "MODIFIER_VALUE_TECH_POWER": 1.0,
            },
        },
        "stat_changes": [],
    }


def weapon(i, hero_id):
    name = f"weapon_{hero_id}"
    return {
        "record_key": name,
        "definition_path": f"abilities/{name}",
        "ability_id": hero_id * 1000 + 500,
        "ability_name": name,
        "definition": {"m_mapWeaponInfos": {"primary": {
            "m_iClipSize": 20 + 4 * (i % 5),
            "m_flBulletSpeed": 19000 + 500 * (i % 3),
            "m_reloadDuration": 2.5,
            "m_flDamageFalloffStartRange": 590,
            "m_flDamageFalloffEndRange": 1575,
        }}},
        "stat_changes": [],
    }


def ability(hero_id, k):
    name = f"ability_{hero_id}_{k}"
    return {
        "record_key": name,
        "definition_path": f"abilities/{name}",
        "ability_id": hero_id * 1000 + k,
        "ability_name": name,
        "definition": {
            "m_eAbilityActivation": "CITADEL_ABILITY_ACTIVATION_PASSIVE" if k == 4
            else "CITADEL_ABILITY_ACTIVATION_PRESS",
            # Every ability declares its charges, as the game's do; the third has two.
            "m_mapAbilityProperties": {"AbilityCooldown": {"m_strValue": str(4 + 6 * (k - 1))},
                                       "AbilityCharges": {"m_strValue": "2" if k == 3 else "0"}},
        },
        "stat_changes": [],
    }


def item(k):
    name = f"item_{100000 + k}"
    return {
        "record_key": name,
        "definition_path": f"abilities/{name}",
        "ability_id": 100000 + k,
        "ability_name": name,
        "definition": {"m_eAbilityType": "EAbilityType_Item",
                       "m_eItemSlotType": ["EItemSlotType_WeaponMod", "EItemSlotType_Armor",
                                           "EItemSlotType_Tech"][k % 3],
                       "m_iItemTier": f"EModTier_{1 + k % 4}",
                       "m_mapAbilityProperties": {"AbilityCharges": {"m_strValue": "0"}}},
        "stat_changes": [],
    }


# Imbue-only values: the spirit items (every third) change only the abilities they are imbued
# into; two values carry the filter themselves, one through the item's ability property, and
# half of them also hold a value without a stat. The spirit power value is no ability stat.
IMBUED = "EApplyFilter_OnlyIfImbued"


def with_imbue_values(record, k):
    if k % 3 != 2:
        return record
    path = record["definition_path"]
    record["definition"]["m_mapAbilityProperties"]["ImbuedRange"] = {
        "m_strValue": "15", "m_eApplyFilter": IMBUED}
    record["stat_changes"] += [
        {"stat": "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE",
         "property_name": "ImbuedDuration", "value": 10 + k % 5, "apply_filter": IMBUED,
         "definition_path": f"{path}/m_mapAbilityProperties/ImbuedDuration"},
        {"stat": "MODIFIER_VALUE_TECH_POWER", "property_name": "ImbuedSpirit",
         "value": 4 + k % 3, "apply_filter": IMBUED},
        {"stat": "MODIFIER_VALUE_TECH_RANGE_PERCENT", "property_name": "ImbuedRange",
         "value": "15"},
    ]
    if k % 2 == 0:
        record["stat_changes"].append(
            {"property_name": "ImbuedCharges", "value": 1, "apply_filter": IMBUED})
    return record


def modifier(key, modifier_id, definition, stat_changes=()):
    return {
        "record_key": key,
        "definition_path": f"modifiers/{key}",
        "modifier_id": modifier_id,
        "qualified_modifier_id": modifier_id,
        "definition": definition,
        "stat_changes": list(stat_changes),
    }


# Ability statistics. The forge's dynamic ability values use the network stat types 61..66
# (tools/forge/lib/match_dynamic_values.cpp); each hero ability carries a kind of ability-stat
# value (1: a global duration bonus, also recorded dynamically; 2: a next-cast cooldown bonus
# with its surge-window and ability-watcher modifiers; 3: a conditionally applied radius bonus
# with its one timed modifier, and a range bonus that needs charges; 4: the ultimate's cooldown
# reduction and a range bonus given by an intrinsic modifier); the items the forge records
# dynamic values for (every sixth, none of those with imbue values) carry the matching
# properties.
ABILITY_STAT_TYPES = {
    61: "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE",
    62: "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE",
    63: "MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE",
    64: "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE",
    65: "MODIFIER_VALUE_TECH_RANGE_PERCENT",
    66: "MODIFIER_VALUE_TECH_RADIUS_PERCENT",
}
ABILITY_STAT_MODIFIER_BASE = 0x70000000
INTRINSIC = "IntrinsicallyProvidedInAbility"


def ability_stat_values(abilities, modifiers, value_types):
    """Adds the ability-stat values to the records and the stat types to `value_types`."""
    value_types.update({str(t): name for t, name in ABILITY_STAT_TYPES.items()})
    cooldown, ultimate, item_cooldown, duration, tech_range, radius = ABILITY_STAT_TYPES.values()
    next_id = iter(range(ABILITY_STAT_MODIFIER_BASE, ABILITY_STAT_MODIFIER_BASE + 1000))

    def value(stat, prop, amount, **extra):
        return dict({"stat": stat, "property_name": prop, "value": amount}, **extra)

    def owned_modifier(key, path, ability_id, definition=None, stat_changes=()):
        record = modifier(key, next(next_id), definition or {}, stat_changes)
        record.update(definition_path=path, ability_id=ability_id)
        modifiers.append(record)

    for record in abilities:
        path, ability_id, name = (record["definition_path"], record["ability_id"],
                                  record["record_key"])
        changes = record["stat_changes"]
        if name.startswith("ability_"):
            k = ability_id % 1000
            if k == 1:
                changes.append(value(duration, "AbilityDurationBonus", 10, usage_flags=INTRINSIC))
            elif k == 2:
                changes.append(value(cooldown, "SurgeCooldownReduction", 20))
                window = f"{path}/m_AutoIntrinsicModifiers/0"
                owned_modifier(f"{name}_surge_watch", window, ability_id,
                               {"m_SurgeWindowModifier": {}, "m_AbilityWatcherModifier": {}})
                owned_modifier(f"{name}_surge_window", f"{window}/m_SurgeWindowModifier",
                               ability_id, {"m_flDuration": 6})
                owned_modifier(f"{name}_surge_watcher", f"{window}/m_AbilityWatcherModifier",
                               ability_id)
            elif k == 3:
                changes.append(value(radius, "ConditionalRadius", 25,
                                     usage_flags="ConditionallyApplied"))
                changes.append(value(tech_range, "ChargedRange", 12, usage_flags=INTRINSIC))
                record["definition"]["m_mapAbilityProperties"]["ChargedRange"] = {
                    "m_eApplyFilter": "EApplyFilter_OnlyIfHasCharges"}
                owned_modifier(f"{name}_empowered", f"{path}/modifiers/empowered", ability_id,
                               {"m_flDuration": 8})
            elif k == 4:
                changes.append(value(ultimate, "UltimateCooldownReduction", 15,
                                     usage_flags=INTRINSIC))
                intrinsic = f"{name}_intrinsic"
                changes.append(value(tech_range, "UltimateRange", 5, modifier_keys=[intrinsic]))
                owned_modifier(intrinsic, f"{path}/m_AutoIntrinsicModifiers/0", ability_id,
                               stat_changes=[value(tech_range, "UltimateRange", 5)])
        elif name.startswith("item_") and (ability_id - 100000) % 6 == 0:
            changes.append(value(cooldown, "BonusCooldownReduction", 8, usage_flags=INTRINSIC))
            changes.append(value(tech_range, "BonusRange", 12, usage_flags=INTRINSIC))
            changes.append(value(radius, "BonusRadius", 5, usage_flags=INTRINSIC))
            changes.append(value(item_cooldown, "ItemCooldownReduction", 10, usage_flags=INTRINSIC))


def write(kind, extra, records):
    body = dict({"catalog": kind}, **HEADER, **extra, records=records)
    with open(f"{kind}.json", "w") as out:
        json.dump(body, out, separators=(",", ":"))
        out.write("\n")


write("heroes", {}, [hero(i, h) for i, h in enumerate(HEROES)])
ability_records = ([weapon(i, h) for i, h in enumerate(HEROES)]
                   + [ability(h, k) for h in HEROES for k in range(1, 5)]
                   + [with_imbue_values(item(k), k) for k in range(120)])
value_types = {str(t): VALUE_TYPE_STATS[t % len(VALUE_TYPE_STATS)] for t in range(1, 61)}
ability_stat_modifiers = []
ability_stat_values(ability_records, ability_stat_modifiers, value_types)
write("abilities", {"modifier_value_types": value_types}, ability_records)
modifiers = [
    modifier("modifier_stun", MODIFIER_KINDS[0], {"m_nEnabledStateMask": "MODIFIER_STATE_STUNNED"}),
    modifier("modifier_silence", MODIFIER_KINDS[1],
             {"m_nEnabledStateMask": " MODIFIER_STATE_SILENCED | | MODIFIER_STATE_DISARMED "}),
]
modifiers += [modifier(f"modifier_ability_{k}", kind, {"m_flDuration": 5})
              for k, kind in enumerate(MODIFIER_KINDS[2:], start=2)]
modifiers += [modifier("modifier_item_owner", ITEM_MODIFIER, {})]
modifiers += [modifier(f"modifier_innate_{k}", kind, {}) for k, kind in enumerate(INNATE_MODIFIERS)]
modifiers += [modifier("modifier_citadel_barrier", BARRIER_MODIFIER, {})]
modifiers += ability_stat_modifiers
write("modifiers",
      {"modifier_states": {"0": "MODIFIER_STATE_STUNNED", "2": "MODIFIER_STATE_SILENCED",
                           "48": "MODIFIER_STATE_DISARMED"}},
      modifiers)
write("misc", {"generic_data": {"m_nItemPricePerTier": [0, 800, 1600, 3200, 6400]}}, [])
