-- Wireshark / tshark dissector for trevano captures (docs/capture.md).
--
--     tshark -r capture.pcapng -X lua_script:tools/trevano.lua -V
--     wireshark -X lua_script:tools/trevano.lua capture.pcapng
--
-- Every packet is one record: a 12-byte header of the capture's own (kind, channel, direction,
-- flags, request type, accessory), then what the record carries. The dissector decodes the
-- decoder's menu commands and answers and its barcode frames, the card reader's commands,
-- answers, acknowledgements and card data (as the capture wrote it: masked unless the capture was
-- made with clear card data), the power-management packets, and the sled's identity at plugs and
-- unplugs. Each record is decoded on its own: a message that the link cut over several reads is
-- shown packet by packet.

local trevano = Proto("trevano", "Trevano sled capture")

local KIND = { [1] = "data", [2] = "plug", [3] = "unplug", [4] = "channel opened",
               [5] = "channel closed", [6] = "capture stopped" }
local CHANNEL = { [0] = "sled", [1] = "decoder", [2] = "MSR", [3] = "PM" }
local DIRECTION = { [0] = "none", [1] = "sled to phone", [2] = "phone to sled" }
local STATUS = { [0x06] = "ACK", [0x15] = "NAK", [0x05] = "ENQ" }

-- BEGIN GENERATED REQUEST
-- Written by scripts/dissector-tables from TREVANO_REQUEST_TYPES in trevano/RequestType.h:
-- change the list there, not this table.
local REQUEST = {
    [0] = "RequestTypeDecoderPassThrough",
    [1] = "RequestTypeDecoderGeneralSetting",
    [2] = "RequestTypeDecoderStart",
    [3] = "RequestTypeDecoderHeader",
    [4] = "RequestTypeDecoderDecode",
    [5] = "RequestTypeDecoderRevision",
    [6] = "RequestTypeDecoderDriverRevision",
    [7] = "RequestTypeDecoderSoftwareRevision",
    [8] = "RequestTypeEngineSerialNumber",
    [9] = "RequestTypeDecoderBeeperForGoodRead",
    [10] = "RequestTypeDecoderTriggerClick",
    [11] = "RequestTypeDecoderPowerUpBeep",
    [12] = "RequestTypeDecoderVolumnForGoodRead",
    [13] = "RequestTypeDecoderBeeperPitchGoodRead",
    [14] = "RequestTypeDecoderBeeperPitchError",
    [15] = "RequestTypeDecoderBeeperDuration",
    [16] = "RequestTypeDecoderNumberOfBeepsGoodRead",
    [17] = "RequestTypeDecoderNumberOfBeepsErrorRead",
    [18] = "RequestTypeDecoderDelayInMiliseconds",
    [19] = "RequestTypeDecoderEnhancedManualTriggerMode",
    [20] = "RequestTypeDecoderSerialNumber",
    [21] = "RequestTypeDecoderSerialTriggerTimeout",
    [22] = "RequestTypeDecoderInterlacedAimerMode",
    [23] = "RequestTypeDecoderEnableHighPrioritySymbology",
    [24] = "RequestTypeDecoderHighPrioritySymbology",
    [25] = "RequestTypeDecoderLowPrioritySymbology",
    [26] = "RequestTypeDecoderSymbologyTimeout",
    [27] = "RequestTypeDecoderCentering",
    [28] = "RequestTypeDecoderTopOfCenteringWindow",
    [29] = "RequestTypeDecoderBottomOfCenteringWindow",
    [30] = "RequestTypeDecoderLeftOfCenteringWindow",
    [31] = "RequestTypeDecoderRightOfCenteringWindow",
    [32] = "RequestTypeMSRPassThrough",
    [33] = "RequestTypeMSRGeneralSetting",
    [34] = "RequestTypeEnableCrypto",
    [35] = "RequestTypeMSRSerialNumber",
    [36] = "RequestTypeMSRFrimwareVersion",
    [37] = "RequestTypeMSRReaderStatus",
    [38] = "RequestTypeMSRSecurityLevel",
    [39] = "RequestTypeMSRTrackSelection",
    [40] = "RequestTypeMSRAllSettings",
    [41] = "RequestTypePMPassThrough",
    [42] = "RequestYypePMGeneralSettings",
    [43] = "RequestTypePMBatterVoltage",
    [44] = "RequestTypePMChargeBatteryThreshold",
    [45] = "RequestTypePMChargeStatus",
    [46] = "RequestTypePMBlockData",
    [47] = "RequestTypePMHIDStatus",
    [48] = "RequestTypePMHIDTimeoutValue",
    [49] = "RequestTypePMHIDSettingTimeout",
    [50] = "RequestTypePMUpdateFirmware",
    [51] = "RequestTypePMTriggerKeyStatus",
    [52] = "RequestTypeBatteryType",
    [53] = "RequestTypeBatteryDetailInfoType",
    [54] = "RequestTypeBatteryAuthStatusType",
    [55] = "RequestTypeBatteryNotificationTimeType",
    [56] = "RequestTypeBatteryChargingType",
    [57] = "RequestTypeBatteryChargingStatusType",
    [58] = "RequestTypeMSRHIDModeType",
    [59] = "RequestTypeLedScheme",
    [60] = "RequestTypeNoResponse",
    [61] = "RequestTypeUndefined",
}
-- END GENERATED REQUEST

local MSR_COMMAND = { [0x45] = "enable reading", [0x44] = "disable reading",
                      [0x54] = "set track selection", [0x43] = "set encryption",
                      [0x4E] = "read serial number", [0x56] = "read firmware version",
                      [0x74] = "read track selection", [0x4C] = "read security level" }
local MSR_ANSWER = { [0x4E] = "serial number", [0x56] = "firmware version",
                     [0x74] = "track selection", [0x4C] = "security level" }

local PM_COMMAND = { [0x02] = "charge status query", [0x03] = "battery voltage query",
                     [0x06] = "phone battery level", [0x07] = "ESD security",
                     [0x10] = "firmware update mode", [0x13] = "charge thresholds",
                     [0x17] = "set MSR keyboard mode", [0x18] = "MSR keyboard mode query",
                     [0x35] = "LED scheme", [0x40] = "battery type query",
                     [0x41] = "battery detail query", [0x42] = "battery authentication query",
                     [0x43] = "battery notification time", [0x45] = "set battery charging",
                     [0x46] = "battery charging query", [0xB7] = "manufacturing block query" }
local PM_ANSWER = { [0x01] = "charge status", [0x03] = "battery voltage",
                    [0x06] = "phone battery level request", [0x10] = "firmware event",
                    [0x11] = "HID state", [0x12] = "scan key", [0x16] = "trigger key",
                    [0x19] = "MSR keyboard mode", [0x36] = "LED scheme", [0x40] = "battery type",
                    [0x41] = "battery detail", [0x42] = "battery authentication",
                    [0x46] = "battery charging", [0xA1] = "HID setting record",
                    [0xA4] = "HID setting changed", [0xB7] = "manufacturing block" }
-- Older commands sent as fixed bytes without a check byte: first two bytes, length, name.
local PM_FIXED = {
    { "\x04\x09", 4, "HID on/off" }, { "\x04\x04", 4, "unlock HID" },
    { "\x02\x04", 4, "lock HID" }, { "\x04\x11", 4, "HID state query" },
    { "\x03\xA0", 4, "HID setting record query" }, { "\x04\x05", 3, "phone battery queries" },
    { "\x04\x15", 3, "trigger key" }, { "\x04\xA2", 18, "HID setting record" },
}
-- BEGIN GENERATED DECODER_SETTING
-- Written by scripts/dissector-tables from TREVANO_DECODER_SETTINGS in trevano/DecoderSettings.h:
-- change the list there, not this table.
local DECODER_SETTING = {
    ["BEPBEP"] = "enableDecoderBeeperForGoodRead",
    ["BEPTRG"] = "enableDecoderTriggerClick",
    ["BEPPWR"] = "enableDecoderPowerUpBeep",
    ["BEPLVL"] = "setDecoderGoodReadBeeperVolume",
    ["BEPFQ1"] = "setDecoderBeeperPitchGoodRead",
    ["BEPFQ2"] = "setDecoderBeeperPitchError",
    ["BEPBIP"] = "setDecoderBeeperDurationGoodRead",
    ["BEPRPT"] = "setDecoderNumberOfBeepsGoodRead",
    ["BEPERR"] = "setDecoderNumberOfBeepsError",
    ["DLYGRD"] = "setDecoderGoodReadDelayInMilliSeconds",
    ["TRGSTO"] = "setDecoderSerialTriggerTimeoutInMilliSeconds",
    ["SCNAIM"] = "enableDecoderInterlacedAimerMode",
    ["PRFENA"] = "enableDecoderPreferredSymbology",
    ["PRFCOD"] = "setDecoderHighPrioritySymbology",
    ["PRFBLK"] = "setDecoderLowPrioritySymbology",
    ["PRFPTO"] = "setDecoderPreferredSymbologyTimeoutInMilliSeconds",
    ["DECWIN"] = "enableDecoderCentering",
    ["DECTOP"] = "setDecoderTopOfCenteringWindow",
    ["DECBOT"] = "setDecoderBottomOfCenteringWindow",
    ["DECLFT"] = "setDecoderLeftOfCenteringWindow",
    ["DECRGT"] = "setDecoderRightOfCenteringWindow",
    ["PAPHH"] = "enableDecoderEnhancedManualTriggerMode",
}
-- END GENERATED DECODER_SETTING

-- The setting that a menu command or an answer starts with, and the length of its mnemonic (six,
-- the usual length, when it names no setting of the table).
local function setting_of(text)
    for length = 6, 4, -1 do
        local name = DECODER_SETTING[text:sub(1, length)]
        if name then return name, length end
    end
    return nil, 6
end

local DECODER_FIXED = { ["1"] = "enable scanning", ["0"] = "disable scanning",
                        ["T"] = "start scanning", ["U"] = "stop scanning",
                        ["Y"] = "serial number query" }

local f = {
    version = ProtoField.uint8("trevano.version", "Record version"),
    header_length = ProtoField.uint8("trevano.header_length", "Header length"),
    kind = ProtoField.uint8("trevano.kind", "Kind", base.DEC, KIND),
    channel = ProtoField.uint8("trevano.channel", "Channel", base.DEC, CHANNEL),
    direction = ProtoField.uint8("trevano.direction", "Direction", base.DEC, DIRECTION),
    flags = ProtoField.uint8("trevano.flags", "Flags", base.HEX),
    masked = ProtoField.bool("trevano.flags.masked", "Card data masked", 8, nil, 0x01),
    awaits = ProtoField.bool("trevano.flags.awaits_answer", "Awaits an answer", 8, nil, 0x02),
    ends = ProtoField.bool("trevano.flags.ends_message", "Ends its message", 8, nil, 0x04),
    at_start = ProtoField.bool("trevano.flags.at_start", "There when the capture started", 8,
                               nil, 0x08),
    request = ProtoField.uint16("trevano.request", "Request type", base.DEC, REQUEST),
    accessory = ProtoField.uint32("trevano.accessory", "Accessory"),
    data = ProtoField.bytes("trevano.data", "Data"),

    sled_name = ProtoField.string("trevano.sled.name", "Name"),
    sled_manufacturer = ProtoField.string("trevano.sled.manufacturer", "Manufacturer"),
    sled_model = ProtoField.string("trevano.sled.model", "Model number"),
    sled_serial = ProtoField.string("trevano.sled.serial", "Serial number"),
    sled_firmware = ProtoField.string("trevano.sled.firmware", "Firmware revision"),
    sled_hardware = ProtoField.string("trevano.sled.hardware", "Hardware revision"),
    sled_protocol = ProtoField.string("trevano.sled.protocol", "Protocol string"),

    packet_number = ProtoField.uint8("trevano.packet.number", "Packet number", base.DEC, nil, 0xF0),
    packet_total = ProtoField.uint8("trevano.packet.total", "Packets in the message", base.DEC,
                                    nil, 0x0F),
    packet_length = ProtoField.uint16("trevano.packet.length", "Message length"),
    packet_data = ProtoField.bytes("trevano.packet.data", "Message bytes"),

    dec_prefix = ProtoField.bytes("trevano.decoder.prefix", "Menu-command prefix"),
    dec_fixed = ProtoField.string("trevano.decoder.fixed", "Fixed command"),
    dec_command = ProtoField.string("trevano.decoder.command", "Menu command"),
    dec_mnemonic = ProtoField.string("trevano.decoder.mnemonic", "Mnemonic"),
    dec_value = ProtoField.string("trevano.decoder.value", "Value"),
    dec_setting = ProtoField.string("trevano.decoder.setting", "Setting (its set operation)"),
    dec_query = ProtoField.bool("trevano.decoder.query", "Status query"),
    dec_saved = ProtoField.bool("trevano.decoder.saved", "Saved through a power cycle"),
    dec_answer = ProtoField.string("trevano.decoder.answer", "Answer"),
    dec_answer_mnemonic = ProtoField.string("trevano.decoder.answer.mnemonic", "Mnemonic"),
    dec_answer_value = ProtoField.string("trevano.decoder.answer.value", "Value"),
    dec_answer_setting = ProtoField.string("trevano.decoder.answer.setting",
                                           "Setting (its set operation)"),
    dec_answer_status = ProtoField.string("trevano.decoder.answer.status", "Status"),
    dec_barcode_length = ProtoField.uint16("trevano.decoder.barcode.length", "Barcode length"),
    dec_barcode_symbology = ProtoField.uint8("trevano.decoder.barcode.symbology",
                                             "Symbology code", base.HEX),
    dec_barcode = ProtoField.string("trevano.decoder.barcode", "Barcode"),

    msr_op = ProtoField.string("trevano.msr.op", "Op"),
    msr_command = ProtoField.string("trevano.msr.command", "Command"),
    msr_argc = ProtoField.uint8("trevano.msr.argc", "Argument count"),
    msr_args = ProtoField.string("trevano.msr.args", "Arguments"),
    msr_check = ProtoField.uint8("trevano.msr.check", "Check byte", base.HEX),
    msr_check_ok = ProtoField.bool("trevano.msr.check_ok", "Check byte right"),
    msr_ack = ProtoField.string("trevano.msr.ack", "Acknowledgement"),
    msr_answer = ProtoField.string("trevano.msr.answer", "Answer to"),
    msr_value = ProtoField.string("trevano.msr.value", "Value"),
    msr_card = ProtoField.string("trevano.msr.card", "Card data"),
    msr_track = ProtoField.string("trevano.msr.track", "Track"),
    msr_tracks = ProtoField.uint8("trevano.msr.tracks", "Tracks"),
    msr_cipher = ProtoField.string("trevano.msr.cipher", "Cipher"),
    msr_cipher_length = ProtoField.uint16("trevano.msr.cipher_length", "Ciphertext length"),

    pm_count = ProtoField.uint8("trevano.pm.count", "Count"),
    pm_code = ProtoField.uint8("trevano.pm.code", "Code", base.HEX),
    pm_name = ProtoField.string("trevano.pm.name", "Packet"),
    pm_data = ProtoField.bytes("trevano.pm.data", "Data"),
    pm_check = ProtoField.uint8("trevano.pm.check", "Check byte", base.HEX),
    pm_check_ok = ProtoField.bool("trevano.pm.check_ok", "Check byte right"),
    pm_voltage = ProtoField.float("trevano.pm.voltage", "Battery voltage (V)"),
}
trevano.fields = {}
for _, field in pairs(f) do table.insert(trevano.fields, field) end

local e_malformed = ProtoExpert.new("trevano.malformed", "Malformed record", expert.group.MALFORMED,
                                    expert.severity.ERROR)
local e_cut = ProtoExpert.new("trevano.cut", "Continues in another read", expert.group.SEQUENCE,
                              expert.severity.NOTE)
trevano.experts = { e_malformed, e_cut }

-- ---- Helpers

local function bytes_text(tvb, offset, length)
    if length <= 0 then return "" end
    return tvb:raw(offset, length)
end

local function printable(text)
    return (text:gsub("[^\32-\126]", function(c) return string.format("<%02X>", c:byte()) end))
end

-- ---- Plugs and unplugs

local IDENTITY = { [1] = f.sled_name, [2] = f.sled_manufacturer, [3] = f.sled_model,
                   [4] = f.sled_serial, [5] = f.sled_firmware, [6] = f.sled_hardware,
                   [7] = f.sled_protocol }

local function dissect_identity(tvb, offset, tree)
    local name
    while offset + 3 <= tvb:len() do
        local kind = tvb(offset, 1):uint()
        local size = tvb(offset + 1, 2):uint()
        if offset + 3 + size > tvb:len() then
            tree:add_proto_expert_info(e_malformed, "identity field cut short")
            return name
        end
        local field = IDENTITY[kind]
        if field then
            if size > 0 then
                tree:add(field, tvb(offset + 3, size))
            else
                tree:add(field, tvb(offset, 3), "")
            end
        end
        if kind == 1 then name = bytes_text(tvb, offset + 3, size) end
        offset = offset + 3 + size
    end
    return name
end

-- ---- Decoder

local function dissect_menu_payload(tvb, offset, stop, tree)
    -- Commands joined by ';', the last followed by an optional '?' and the terminator.
    local text = bytes_text(tvb, offset, stop - offset)
    local terminator = text:sub(-1)
    local body = text
    local saved
    if terminator == "." or terminator == "!" then
        body = text:sub(1, -2)
        saved = terminator == "."
    end
    local query = body:sub(-1) == "?"
    if query then body = body:sub(1, -2) end
    local at = offset
    local names = {}
    for command in (body .. ";"):gmatch("([^;]*);") do
        local sub = tree:add(f.dec_command, tvb(at, math.max(#command, 0)), command)
        local setting, length = setting_of(command)
        sub:add(f.dec_mnemonic, tvb(at, math.min(length, #command)), command:sub(1, length))
        if setting then sub:add(f.dec_setting, tvb(at, length), setting) end
        if #command > length then
            sub:add(f.dec_value, tvb(at + length, #command - length), command:sub(length + 1))
        end
        table.insert(names, command)
        at = at + #command + 1
    end
    tree:add(f.dec_query, tvb(offset, stop - offset), query)
    if saved ~= nil then tree:add(f.dec_saved, tvb(stop - 1, 1), saved) end
    return table.concat(names, ";") .. (query and "?" or "")
end

local function dissect_decoder_command(tvb, offset, tree)
    local size = tvb:len() - offset
    if size >= 3 and tvb(offset, 1):uint() == 0x16 and tvb(offset + 2, 1):uint() == 0x0D then
        local letter = bytes_text(tvb, offset + 1, 1)
        if letter == "M" then
            tree:add(f.dec_prefix, tvb(offset, 3))
            return dissect_menu_payload(tvb, offset + 3, tvb:len(), tree)
        end
        local name = DECODER_FIXED[letter]
        if name then
            tree:add(f.dec_fixed, tvb(offset, 3), name)
            if size > 3 then dissect_menu_payload(tvb, offset + 3, tvb:len(), tree) end
            return name
        end
    end
    tree:add(f.data, tvb(offset, size))
    return "bytes"
end

-- One whole message the decoder sent: a barcode frame, answers, or both.
local function dissect_decoder_message(tvb, offset, length, tree)
    local info = {}
    local stop = offset + length
    if length >= 21 and tvb(offset, 1):uint() == 0x16 and tvb(offset + 1, 1):uint() == 0xFE and
        bytes_text(tvb, offset + 7, 6) == "MSGGET" then
        local digits = tonumber(bytes_text(tvb, offset + 13, 4)) or 0
        tree:add(f.dec_barcode_length, tvb(offset + 13, 4), digits)
        tree:add(f.dec_barcode_symbology, tvb(offset + 17, 1))
        local size = math.min(digits, stop - (offset + 21))
        if size > 0 then
            tree:add(f.dec_barcode, tvb(offset + 21, size))
            table.insert(info, "barcode " .. printable(bytes_text(tvb, offset + 21, size)))
        end
        offset = offset + 21 + math.max(size, 0)
    end
    -- Answers: mnemonic and value, each ended by ACK, NAK or ENQ; pass-through answers join
    -- several with ';'.
    local start = offset
    for i = offset, stop - 1 do
        local b = tvb(i, 1):uint()
        if STATUS[b] then
            local text = bytes_text(tvb, start, i - start):gsub("^;", "")
            local skip = (i - start) - #text
            local sub = tree:add(f.dec_answer, tvb(start, i - start + 1), text)
            if #text > 0 then
                local setting, length = setting_of(text)
                sub:add(f.dec_answer_mnemonic, tvb(start + skip, math.min(length, #text)),
                        text:sub(1, length))
                if setting then sub:add(f.dec_answer_setting, tvb(start + skip, length), setting) end
                if #text > length then
                    sub:add(f.dec_answer_value, tvb(start + skip + length, #text - length),
                            text:sub(length + 1))
                end
            end
            sub:add(f.dec_answer_status, tvb(i, 1), STATUS[b])
            table.insert(info, text .. " " .. STATUS[b])
            start = i + 1
        end
    end
    return table.concat(info, ", ")
end

-- ---- MSR

local function msr_check_byte(tvb, offset, length)
    local x = 0
    for i = offset, offset + length - 1 do x = bit32.bxor(x, tvb(i, 1):uint()) end
    return x
end

local function dissect_msr_command(tvb, offset, tree)
    local size = tvb:len() - offset
    if size >= 4 and tvb(offset, 1):uint() == 0x1B then
        local op = tvb(offset + 1, 1):uint()
        local argc = tvb(offset + 2, 1):uint()
        local name = MSR_COMMAND[op] or "unknown command"
        tree:add(f.msr_op, tvb(offset + 1, 1), string.char(op))
        tree:add(f.msr_command, tvb(offset, size), name)
        tree:add(f.msr_argc, tvb(offset + 2, 1))
        if argc <= 2 and 3 + argc + 1 <= size then
            if argc > 0 then tree:add(f.msr_args, tvb(offset + 3, argc)) end
            local check = tvb(offset + 3 + argc, 1)
            tree:add(f.msr_check, check)
            tree:add(f.msr_check_ok, check, msr_check_byte(tvb, offset, 3 + argc) == check:uint())
        else
            tree:add_proto_expert_info(e_malformed, "arguments do not fit the command")
        end
        return name
    end
    tree:add(f.data, tvb(offset, size))
    return "bytes"
end

local function dissect_msr_message(tvb, offset, length, tree)
    if length < 1 then return "" end
    local first = tvb(offset, 1):uint()
    local stop = offset + length
    if first == 0x02 then
        tree:add(f.msr_card, tvb(offset, length), "encrypted")
        if length >= 7 then
            tree:add(f.msr_cipher, tvb(offset + 1, 1))
            tree:add(f.msr_cipher_length, tvb(offset + 4, 2))
        end
        return "card data, encrypted"
    end
    if first == 0x25 or first == 0x3B then
        tree:add(f.msr_card, tvb(offset, length), "clear tracks")
        local tracks = 0
        local i = offset
        while i < stop do
            local b = tvb(i, 1):uint()
            if b == 0x25 or b == 0x3B then
                local j = i
                while j < stop and tvb(j, 1):uint() ~= 0x3F do j = j + 1 end
                local size = math.min(j + 1, stop) - i
                tree:add(f.msr_track, tvb(i, size))
                tracks = tracks + 1
                i = i + size
            else
                i = i + 1
            end
        end
        tree:add(f.msr_tracks, tvb(offset, length), tracks)
        return "card data, " .. tracks .. " track(s)"
    end
    if first == 0x52 and length >= 4 and tvb(offset + 2, 1):uint() == 0x3A then
        local op = tvb(offset + 1, 1):uint()
        local name = MSR_ANSWER[op] or "unknown command"
        tree:add(f.msr_answer, tvb(offset + 1, 1), name)
        if length > 4 then tree:add(f.msr_value, tvb(offset + 3, length - 4)) end
        local check = tvb(stop - 1, 1)
        tree:add(f.msr_check, check)
        tree:add(f.msr_check_ok, check, msr_check_byte(tvb, offset, length - 1) == check:uint())
        return "answer: " .. name .. " " .. printable(bytes_text(tvb, offset + 3, length - 4))
    end
    tree:add(f.packet_data, tvb(offset, length))
    return "message"
end

-- ---- Sled packets (what the decoder and the card reader send)

local function dissect_sled_packets(tvb, offset, tree, message, channel)
    local info = {}
    while offset < tvb:len() do
        local left = tvb:len() - offset
        if channel == 2 and left >= 7 and
            (bytes_text(tvb, offset, 7) == "MSR_ACK" or bytes_text(tvb, offset, 7) == "MSR_NAK") then
            tree:add(f.msr_ack, tvb(offset, 7))
            table.insert(info, bytes_text(tvb, offset, 7))
            offset = offset + 7
        else
            local header = tvb(offset, 1):uint()
            local number = bit32.rshift(header, 4)
            local sub = tree:add(trevano, tvb(offset, left), "Sled packet")
            sub:add(f.packet_number, tvb(offset, 1))
            sub:add(f.packet_total, tvb(offset, 1))
            if number == 1 and left >= 3 then
                local length = tvb(offset + 1, 2):uint()
                sub:add(f.packet_length, tvb(offset + 1, 2))
                local have = math.min(length, 497, left - 3)
                sub:set_len(3 + have)
                if have == length then
                    table.insert(info, message(tvb, offset + 3, have, sub))
                else
                    if have > 0 then sub:add(f.packet_data, tvb(offset + 3, have)) end
                    sub:add_proto_expert_info(e_cut)
                    table.insert(info, "part of a message")
                end
                offset = offset + 3 + have
            else
                -- A later packet of a message: it runs to the end of the read.
                if left > 1 then sub:add(f.packet_data, tvb(offset + 1, left - 1)) end
                sub:add_proto_expert_info(e_cut)
                table.insert(info, "packet " .. number .. " of a message")
                offset = tvb:len()
            end
        end
    end
    return table.concat(info, "; ")
end

-- ---- Power management

local function dissect_pm(tvb, offset, tree, outbound)
    local info = {}
    if outbound then
        local size = tvb:len() - offset
        for _, fixed in ipairs(PM_FIXED) do
            if size == fixed[2] and bytes_text(tvb, offset, 2) == fixed[1] then
                tree:add(f.pm_code, tvb(offset + 1, 1))
                tree:add(f.pm_name, tvb(offset, size), fixed[3])
                if size > 2 then tree:add(f.pm_data, tvb(offset + 2, size - 2)) end
                return fixed[3]
            end
        end
    end
    local names = outbound and PM_COMMAND or PM_ANSWER
    while offset < tvb:len() do
        local count = tvb(offset, 1):uint()
        if count < 2 or offset + 1 + count > tvb:len() then
            tree:add(f.data, tvb(offset, tvb:len() - offset))
            tree:add_proto_expert_info(e_malformed, "a packet longer than the rest of the read")
            table.insert(info, "bytes")
            break
        end
        local sub = tree:add(trevano, tvb(offset, count + 1), "PM packet")
        sub:add(f.pm_count, tvb(offset, 1))
        local code = tvb(offset + 1, 1):uint()
        sub:add(f.pm_code, tvb(offset + 1, 1))
        local name = names[code] or "unknown"
        sub:add(f.pm_name, tvb(offset + 1, 1), name)
        if count > 2 then sub:add(f.pm_data, tvb(offset + 2, count - 2)) end
        local sum = 0
        for i = offset, offset + count do sum = sum + tvb(i, 1):uint() end
        sub:add(f.pm_check, tvb(offset + count, 1))
        sub:add(f.pm_check_ok, tvb(offset + count, 1), sum % 256 == 0)
        if not outbound and code == 0x03 and count >= 4 then
            local volts = (tvb(offset + 2, 1):uint() * 256 + tvb(offset + 3, 1):uint()) / 155.0
            sub:add(f.pm_voltage, tvb(offset + 2, 2), volts)
            name = string.format("%s %.2f V", name, volts)
        end
        table.insert(info, name)
        offset = offset + count + 1
    end
    return table.concat(info, "; ")
end

-- ---- The record

function trevano.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "TREVANO"
    local root = tree:add(trevano, tvb())
    if tvb:len() < 12 or tvb(1, 1):uint() < 12 or tvb(1, 1):uint() > tvb:len() then
        root:add_proto_expert_info(e_malformed, "shorter than a record header")
        return
    end
    local size = tvb(1, 1):uint()
    root:add(f.version, tvb(0, 1))
    root:add(f.header_length, tvb(1, 1))
    root:add(f.kind, tvb(2, 1))
    root:add(f.channel, tvb(3, 1))
    root:add(f.direction, tvb(4, 1))
    local flags = root:add(f.flags, tvb(5, 1))
    flags:add(f.masked, tvb(5, 1))
    flags:add(f.awaits, tvb(5, 1))
    flags:add(f.ends, tvb(5, 1))
    flags:add(f.at_start, tvb(5, 1))
    root:add(f.request, tvb(6, 2))
    root:add(f.accessory, tvb(8, 4))

    local kind = tvb(2, 1):uint()
    local channel = tvb(3, 1):uint()
    local outbound = tvb(4, 1):uint() == 2
    local where = CHANNEL[channel] or "?"
    local info
    if kind == 2 or kind == 3 then
        local name = dissect_identity(tvb, size, root) or ""
        info = (kind == 2 and "plug " or "unplug ") .. name
    elseif kind == 1 then
        local arrow = outbound and " > " or " < "
        local summary
        if tvb:len() == size then
            summary = "empty"
        elseif channel == 1 then
            summary = outbound and dissect_decoder_command(tvb, size, root) or
                          dissect_sled_packets(tvb, size, root, dissect_decoder_message, 1)
        elseif channel == 2 then
            summary = outbound and dissect_msr_command(tvb, size, root) or
                          dissect_sled_packets(tvb, size, root, dissect_msr_message, 2)
        else
            summary = dissect_pm(tvb, size, root, outbound)
        end
        info = where .. arrow .. summary
    else
        info = KIND[kind] and (where .. " " .. KIND[kind]) or "unknown record"
    end
    pinfo.cols.info = info
    root:append_text(": " .. info)
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, trevano)
