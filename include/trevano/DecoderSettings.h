#pragma once

// The one list of the scan engine's settings that have a status form: each is set by one
// operation and read back by another, whose answer comes through one callback. Everything the
// library knows of a setting comes from its row here: its request kind (RequestType.h), its
// two operations (TrevanoOperations.h) and typed query, its callback (TrevanoEvents.h), the
// builders' mnemonic and encoding, the processor's reading of the answer and its mnemonic search,
// the real backend's and the emulator's bodies, and the dissector's table of mnemonics. A new
// setting is one row here, plus its tests; the virtual sled keeps a list of its own on purpose,
// as the independent check of these rows.
//
// The list only names things; it is expanded where they are declared. Each row is
// S(P, id, mnemonic, kind, kindValue, set, form, type, param, status, callback, answerType,
//   answerParam, answerName, encoder, reader, minimum, emulator), P being passed through to S:
//
//   id           the setting's name in the library's own tables
//   mnemonic     the engine's mnemonic; its place in the list is its place in the answer search,
//                so answers that share a message reach the delegates in list order
//   kind         the RequestType of its writes and of the record its answer ends, with its value
//                (on the wire and in capture files: keep it). A new kind needs a value of its
//                own, the next free one (62 and up), or the build stops (RequestType.h)
//   set          the operation that sets it; form: ASKED takes (type param, bool persist),
//                SAVED takes (type param) and always saves the setting through a power cycle
//   status       request<status> asks for the setting, query<status> is its typed query
//   callback     the delegate callback that carries the answer, as (answerParam answerName);
//                answerType is the query's value type
//   encoder      the value in the command, one of
//                  switchOf(on, off)         texts for true and false
//                  choiceOf(t0, t1, ...)     a text per enumerator value; another value adds none
//                  numberOf(low, high, width)  clamped into [low, high], zero-padded to width
//                  symbologyCode()           the symbology's one-byte code
//   reader       the reading of the answer's value (processors/DecoderDataProcessor.cpp), and
//                the value bytes it needs at least: a shorter answer is dropped
//   emulator     STORED: the emulator stores the value set and answers the callback with it (0
//                before the first set); OWN: the emulator has a body of its own

#define TREVANO_DECODER_SETTINGS(S, P)                                                             \
    S(P, BeeperForGoodRead, "BEPBEP", RequestTypeDecoderBeeperForGoodRead, 9,                      \
      enableDecoderBeeperForGoodRead, ASKED, bool, enable, DecoderBeeperForGoodReadStatus,         \
      decoderBeeperForGoodReadStatus, bool, bool, enabled, switchOf("1", "0"), firstIs<'1'>, 1,    \
      STORED)                                                                                      \
    S(P, TriggerClick, "BEPTRG", RequestTypeDecoderTriggerClick, 10, enableDecoderTriggerClick,    \
      ASKED, bool, enabled, DecoderTriggerClickStatus, decoderTriggerClickStatus, bool, bool,      \
      enabled, switchOf("1", "0"), firstIs<'1'>, 1, STORED)                                        \
    S(P, PowerUpBeep, "BEPPWR", RequestTypeDecoderPowerUpBeep, 11, enableDecoderPowerUpBeep,       \
      SAVED, bool, enabled, DecoderPowerUpBeepStatus, decoderPowerUpBeepStatus, bool, bool,        \
      enabled, switchOf("1", "0"), firstIs<'1'>, 1, STORED)                                        \
    S(P, GoodReadBeeperVolume, "BEPLVL", RequestTypeDecoderVolumnForGoodRead, 12,                  \
      setDecoderGoodReadBeeperVolume, ASKED, BeeperVolume, beeperVolume,                           \
      DecoderGoodReadBeeperVolumeStatus, decoderGoodReadBeeperVolumeStatus, BeeperVolume,          \
      BeeperVolume, volume, choiceOf("1", "2", "3", "0"), volumeOf, 1, STORED)                     \
    S(P, BeeperPitchGoodRead, "BEPFQ1", RequestTypeDecoderBeeperPitchGoodRead, 13,                 \
      setDecoderBeeperPitchGoodRead, ASKED, BeeperPitch, beeperPitch,                              \
      DecoderBeeperPitchGoodReadStatus, decoderBeeperPitchGoodReadStatus, BeeperPitch,             \
      BeeperPitch, pitch, choiceOf("1600", "2700", "4200"), goodReadPitchOf, 4, STORED)            \
    S(P, BeeperPitchError, "BEPFQ2", RequestTypeDecoderBeeperPitchError, 14,                       \
      setDecoderBeeperPitchError, ASKED, BeeperErrorPitch, beeperPitch,                            \
      DecoderBeeperPitchErrorStatus, decoderBeeperPitchErrorStatus, BeeperErrorPitch,              \
      BeeperErrorPitch, pitch, choiceOf("800", "250", "4200"), errorPitchOf, 1, STORED)            \
    S(P, BeeperDurationGoodRead, "BEPBIP", RequestTypeDecoderBeeperDuration, 15,                   \
      setDecoderBeeperDurationGoodRead, ASKED, BeeperDuration, beeperDuration,                     \
      DecoderBeeperDurationGoodReadStatus, decoderBeeperDurationGoodReadStatus, BeeperDuration,    \
      BeeperDuration, duration, choiceOf("1", "0"), durationOf, 1, STORED)                         \
    S(P, NumberOfBeepsGoodRead, "BEPRPT", RequestTypeDecoderNumberOfBeepsGoodRead, 16,             \
      setDecoderNumberOfBeepsGoodRead, ASKED, int, numberOfBeeps,                                  \
      DecoderNumberOfBeepsGoodReadStatus, decoderNumberOfBeepsGoodReadStatus, int, int, count,     \
      numberOf(1, 9, 1), firstCharacterInteger, 1, STORED)                                         \
    S(P, NumberOfBeepsError, "BEPERR", RequestTypeDecoderNumberOfBeepsErrorRead, 17,               \
      setDecoderNumberOfBeepsError, ASKED, int, numberOfBeeps, DecoderNumberOfBeepsErrorStatus,    \
      decoderNumberOfBeepsErrorStatus, int, int, count, numberOf(1, 9, 1), firstCharacterInteger,  \
      1, STORED)                                                                                   \
    S(P, GoodReadDelay, "DLYGRD", RequestTypeDecoderDelayInMiliseconds, 18,                        \
      setDecoderGoodReadDelayInMilliSeconds, ASKED, int, delay,                                    \
      DecoderGoodReadDelayInMilliSecondsStatus, decoderGoodReadDelayInMilliSecondsStatus, int,     \
      int, delay, numberOf(0, 30000, 5), valueInteger, 0, STORED)                                  \
    S(P, SerialTriggerTimeout, "TRGSTO", RequestTypeDecoderSerialTriggerTimeout, 21,               \
      setDecoderSerialTriggerTimeoutInMilliSeconds, ASKED, int, timeout,                           \
      DecoderSerialTriggerTimeoutInMilliSecondsStatus,                                             \
      decoderSerialTriggerTimeoutInMilliSecondsStatus, int, int, timeout, numberOf(0, 300000, 6),  \
      valueInteger, 0, STORED)                                                                     \
    S(P, InterlacedAimerMode, "SCNAIM", RequestTypeDecoderInterlacedAimerMode, 22,                 \
      enableDecoderInterlacedAimerMode, ASKED, bool, enable, DecoderInterlacedAimerModeStatus,     \
      decoderInterlacedAimerModeStatus, bool, bool, enabled, switchOf("2", "0"), firstIs<'2'>, 1,  \
      STORED)                                                                                      \
    S(P, PreferredSymbology, "PRFENA", RequestTypeDecoderEnableHighPrioritySymbology, 23,          \
      enableDecoderPreferredSymbology, ASKED, bool, enable, DecoderPreferredSymbologyStatus,       \
      decoderPreferredSymbologyStatus, bool, bool, enabled, switchOf("1", "0"), firstIs<'1'>, 1,   \
      STORED)                                                                                      \
    S(P, HighPrioritySymbology, "PRFCOD", RequestTypeDecoderHighPrioritySymbology, 24,             \
      setDecoderHighPrioritySymbology, ASKED, Symbology, symbology,                                \
      DecoderHighPrioritySymbologyStatus, decoderHighPrioritySymbologyStatus, Symbology,           \
      Symbology, symbology, symbologyCode(), symbologyOf, 1, STORED)                               \
    S(P, LowPrioritySymbology, "PRFBLK", RequestTypeDecoderLowPrioritySymbology, 25,               \
      setDecoderLowPrioritySymbology, ASKED, Symbology, symbology,                                 \
      DecoderLowPrioritySymbologyStatus, decoderLowPrioritySymbologyStatus, Symbology, Symbology,  \
      symbology, symbologyCode(), symbologyOf, 1, STORED)                                          \
    S(P, PreferredSymbologyTimeout, "PRFPTO", RequestTypeDecoderSymbologyTimeout, 26,              \
      setDecoderPreferredSymbologyTimeoutInMilliSeconds, ASKED, int, timeout,                      \
      DecoderPreferredSymbologyTimeoutInMilliSecondsStatus,                                        \
      decoderPreferredSymbologyTimeoutInMilliSecondsStatus, int, int, timeout,                     \
      numberOf(100, 3000, 4), valueInteger, 0, STORED)                                             \
    S(P, Centering, "DECWIN", RequestTypeDecoderCentering, 27, enableDecoderCentering, ASKED,      \
      bool, enable, DecoderCenteringStatus, decoderCenteringStatus, bool, bool, enabled,           \
      switchOf("1", "0"), firstIs<'1'>, 1, STORED)                                                 \
    S(P, TopOfCenteringWindow, "DECTOP", RequestTypeDecoderTopOfCenteringWindow, 28,               \
      setDecoderTopOfCenteringWindow, ASKED, int, locationAsPercent,                               \
      DecoderTopOfCenteringWindowStatus, decoderTopOfCenteringWindowLocation, int, int, percent,   \
      numberOf(0, 100, 3), valueInteger, 0, STORED)                                                \
    S(P, BottomOfCenteringWindow, "DECBOT", RequestTypeDecoderBottomOfCenteringWindow, 29,         \
      setDecoderBottomOfCenteringWindow, ASKED, int, locationAsPercent,                            \
      DecoderBottomOfCenteringWindowStatus, decoderBottomOfCenteringWindowLocation, int, int,      \
      percent, numberOf(0, 100, 3), valueInteger, 0, STORED)                                       \
    S(P, LeftOfCenteringWindow, "DECLFT", RequestTypeDecoderLeftOfCenteringWindow, 30,             \
      setDecoderLeftOfCenteringWindow, ASKED, int, locationAsPercent,                              \
      DecoderLeftOfCenteringWindowStatus, decoderLeftOfCenteringWindowLocation, int, int, percent, \
      numberOf(0, 100, 3), valueInteger, 0, STORED)                                                \
    S(P, RightOfCenteringWindow, "DECRGT", RequestTypeDecoderRightOfCenteringWindow, 31,           \
      setDecoderRightOfCenteringWindow, ASKED, int, locationAsPercent,                             \
      DecoderRightOfCenteringWindowStatus, decoderRightOfCenteringWindowLocation, int, int,        \
      percent, numberOf(0, 100, 3), valueInteger, 0, STORED)                                       \
    /* The engine answers with the whole answer's text as bytes; the emulator with a text. */      \
    S(P, EnhancedManualTriggerMode, "PAPHH", RequestTypeDecoderEnhancedManualTriggerMode, 19,      \
      enableDecoderEnhancedManualTriggerMode, ASKED, bool, enable,                                 \
      DecoderEnhancedManualTriggerModeStatus, DecoderEnhancedManualTriggerMode, Bytes,             \
      const Bytes&, data, switchOf("S", "F"), wholeTextBytes, 0, OWN)

// Helpers for the rows' columns.
//
// TREVANO_SETTING_PARAMS(form, type, param) gives the set operation's parameter list,
// TREVANO_SETTING_ARGS(form, param) the names to pass them on, and
// TREVANO_SETTING_PERSIST(form) whether to save the setting (the parameter, or true).
#define TREVANO_SETTING_PARAMS(form, type, param) TREVANO_SETTING_PARAMS_##form(type, param)
#define TREVANO_SETTING_PARAMS_ASKED(type, param) (type param, bool persist)
#define TREVANO_SETTING_PARAMS_SAVED(type, param) (type param)
#define TREVANO_SETTING_ARGS(form, param) TREVANO_SETTING_ARGS_##form(param)
#define TREVANO_SETTING_ARGS_ASKED(param) (param, persist)
#define TREVANO_SETTING_ARGS_SAVED(param) (param)
#define TREVANO_SETTING_PERSIST(form) TREVANO_SETTING_PERSIST_##form
#define TREVANO_SETTING_PERSIST_ASKED persist
#define TREVANO_SETTING_PERSIST_SAVED true

// The settings' request kinds, as entries X(enumerator, value) of TREVANO_REQUEST_TYPES.
#define TREVANO_SETTING_REQUEST_TYPE(X, id, mnemonic, kind, kindValue, ...) X(kind, kindValue)

// The settings' operations, as entries of TREVANO_OPERATIONS.
#define TREVANO_SETTING_OPERATIONS(X, id, mnemonic, kind, kindValue, set, form, type, param, \
                                   status, ...)                                              \
    X(FWD, void, set, TREVANO_SETTING_PARAMS(form, type, param),                             \
      TREVANO_SETTING_ARGS(form, param), )                                                   \
    X(FWD, void, request##status, (), (), )

// The settings' callbacks, as entries X(name, (parameters), (names)) of TREVANO_PUBLIC_EVENTS.
#define TREVANO_SETTING_CALLBACK(X, id, mnemonic, kind, kindValue, set, form, type, param, status, \
                                 callback, answerType, answerParam, answerName, ...)               \
    X(callback, (answerParam answerName), (answerName))

// The settings' typed queries, as entries of TREVANO_QUERIES.
#define TREVANO_SETTING_QUERY(Q, id, mnemonic, kind, kindValue, set, form, type, param, status, \
                              callback, answerType, answerParam, answerName, ...)               \
    Q(query##status, answerType, request##status, kind, Decoder, mnemonic, callback,            \
      (answerParam v), v, true)
