-- Wireshark dissector for the trading and market-data protocols of the ordergate and quotegate
-- libraries and the simfront front. Frames are a 4-byte big-endian payload length (at most 8188) and a
-- payload of tagged elements: tag (2 bytes), extension length E (2), E extension bytes, value length V
-- (4), V value bytes. The payload holds an ApiHead record (ServiceNo, RequestID, EndFlag) and an
-- ApiBody record with the business content. Records nest elements; lists hold length-prefixed
-- records. Texts are GBK and shown as UTF-8.
--
-- Load it with `tshark -X lua_script:kdx.lua` or copy it to the personal Lua plugins folder
-- (~/.local/lib/wireshark/plugins). It decodes the simfront default ports 17001 and 17002, offers
-- "KDX" in Decode As, and finds the protocol on other ports by the shape of its first frame.
-- Nothing a frame carries raises a Lua error: malformed frames are flagged as expert info.

local kdx = Proto("kdx", "KDX gateway protocol")

-- @TABLES@

local MAX_PAYLOAD = 8188
local DEFAULT_PORTS = { 17001, 17002 } -- simfront's defaults (--trade-port, --quote-port)
local MAX_DEPTH = 16
local TAG_API_HEAD, TAG_API_BODY = 1009, 1010

local f_length = ProtoField.uint32("kdx.length", "Payload length", base.DEC)
-- The service by number, shown with its name: filter with kdx.service == 122.
local f_service = ProtoField.uint16("kdx.service", "Service", base.DEC, SERVICES)
-- Its name, with a flow package's notification: "PrivateFlow OnOrderNty".
local f_service_name = ProtoField.string("kdx.service_name", "Service name")
local f_heartbeat = ProtoField.none("kdx.heartbeat", "Heartbeat")
local f_record = ProtoField.none("kdx.record", "Record")
local f_unknown = ProtoField.bytes("kdx.unknown", "Unknown element")
local f_extension = ProtoField.bytes("kdx.extension", "Extension")
local all_fields = { f_length, f_service, f_service_name, f_heartbeat, f_record, f_unknown, f_extension }

local e_malformed = ProtoExpert.new("kdx.malformed", "Malformed KDX frame", expert.group.MALFORMED,
    expert.severity.ERROR)
local e_unknown = ProtoExpert.new("kdx.unknown_tag", "Tag not in the field dictionary",
    expert.group.UNDECODED, expert.severity.WARN)
local e_internal = ProtoExpert.new("kdx.dissector_error", "KDX dissector error", expert.group.MALFORMED,
    expert.severity.ERROR)
kdx.experts = { e_malformed, e_unknown, e_internal }

-- The dictionary: rows by tag (a tag may name several rows), by name, and one field per row.
local by_tag, by_name, field_of = {}, {}, {}
for _, r in ipairs(ROWS) do
    local row = { tag = r[1], name = r[2], type = r[3], len = r[4], kind = r[5], desc = r[6] }
    by_tag[row.tag] = by_tag[row.tag] or {}
    table.insert(by_tag[row.tag], row)
    local abbr = "kdx." .. row.name
    if by_name[row.name] then abbr = abbr .. "_" .. row.tag end
    by_name[row.name] = by_name[row.name] or row
    local desc = row.desc ~= "" and row.desc or nil
    local f
    if row.kind ~= "" then
        f = ProtoField.none(abbr, row.name, desc)
    elseif row.name == "ServiceNo" then
        f = ProtoField.uint16(abbr, row.name, base.DEC, SERVICES, nil, desc)
    elseif row.type == "S" then
        f = ProtoField.int16(abbr, row.name, base.DEC, nil, nil, desc)
    elseif row.type == "I" then
        f = ProtoField.int32(abbr, row.name, base.DEC, nil, nil, desc)
    elseif row.type == "L" then
        f = ProtoField.int64(abbr, row.name, base.DEC, nil, nil, desc)
    elseif row.type == "F" then
        f = ProtoField.float(abbr, row.name, nil, desc)
    elseif row.type == "D" then
        f = ProtoField.double(abbr, row.name, nil, desc)
    else
        f = ProtoField.string(abbr, row.name, base.UNICODE, desc)
    end
    field_of[row] = f
    table.insert(all_fields, f)
end
kdx.fields = all_fields

-- A record's members by tag, in member order (two members may share a tag: the n-th element with
-- that tag is the n-th such member).
local members_cache = {}
local function members_by_tag(record)
    if record == nil or RECORDS[record] == nil then return nil end
    local m = members_cache[record]
    if m then return m end
    m = {}
    for _, name in ipairs(RECORDS[record]) do
        local row = by_name[name]
        if row then
            m[row.tag] = m[row.tag] or {}
            table.insert(m[row.tag], row)
        end
    end
    members_cache[record] = m
    return m
end

-- The row an element stands for: by the enclosing record when it is known, else by the tag alone,
-- preferring records and lists at the top of a body and scalars inside records.
local function row_for(tag, record, seen, top)
    local members = members_by_tag(record)
    if members and members[tag] then
        local k = (seen[tag] or 0) + 1
        seen[tag] = k
        local list = members[tag]
        return list[math.min(k, #list)]
    end
    local rows = by_tag[tag]
    if rows == nil then return nil end
    for _, r in ipairs(rows) do
        if (r.kind ~= "") == top then return r end
    end
    return rows[1]
end

local function item_record(list_name)
    if LIST_ITEMS[list_name] then return LIST_ITEMS[list_name] end
    local stem = string.gsub(list_name, "List$", "")
    if RECORDS[stem] then return stem end
    return nil
end

local function malformed(tree, text)
    tree:add_proto_expert_info(e_malformed, text)
end

local function printable_char(byte)
    if byte >= 0x20 and byte < 0x7f then return string.char(byte) end
    return string.format("\\x%02x", byte)
end

-- One scalar element; head fields are remembered in state.
local function add_scalar(tree, row, tvb, whole, vstart, vlen, state, in_head)
    local f = field_of[row]
    local size = ({ S = 2, I = 4, F = 4, L = 8, D = 8 })[row.type]
    if size then
        if vlen == 0 then
            tree:add(f, whole):set_text(row.name .. ": (empty)")
            return
        end
        if vlen < size then
            local item = tree:add(f, whole)
            item:set_text(string.format("%s: %d bytes, too short for its type", row.name, vlen))
            malformed(item, row.name .. " value shorter than its type")
            return
        end
        local value = tvb(vstart, size)
        local v
        if row.type == "S" then
            v = row.name == "ServiceNo" and value:uint() or value:int()
        elseif row.type == "I" then
            v = value:int()
        elseif row.type == "L" then
            v = value:int64()
        else
            v = value:float()
        end
        tree:add(f, whole, v)
        if in_head then state[row.name] = v end
        return
    end
    -- Texts: GBK, at most the row's length, decoded by Wireshark into the field (TvbRange:string cuts
    -- its UTF-8 result to the byte length of the GBK text); a one-byte character when the length is 0.
    local item
    if vlen > 0 and row.len > 0 then
        item = tree:add_packet_field(f, tvb(vstart, vlen), ENC_GB18030)
    else
        local text = ""
        if vlen > 0 then
            text = printable_char(tvb(vstart, 1):uint())
            if vlen > 1 then text = text .. string.format(" (+%d bytes)", vlen - 1) end
        end
        item = tree:add(f, whole, text)
    end
    if row.len > 0 and vlen > row.len then
        item:add_proto_expert_info(e_malformed, string.format("%s longer than %d bytes", row.name, row.len))
    end
    -- A code character with its meaning: "BSFlag: B (buy)".
    local meanings = CODES[row.name]
    if meanings ~= nil and vlen > 0 then
        local meaning = meanings[string.char(tvb(vstart, 1):uint())]
        if meaning ~= nil then item:append_text(" (" .. meaning .. ")") end
    end
end

local dissect_elements

local function dissect_list(tvb, tree, row, vstart, vlen, depth, state)
    local record = item_record(row.name)
    local stop, p, n = vstart + vlen, vstart, 0
    while p < stop do
        if stop - p < 4 then
            malformed(tree, "list record length cut short")
            break
        end
        local rlen = tvb(p, 4):uint()
        if rlen > stop - p - 4 then
            malformed(tree, "list record runs past its list")
            break
        end
        n = n + 1
        local item = tree:add(f_record, tvb(p, 4 + rlen))
        item:set_text(string.format("%s #%d (%d bytes)", record or "Record", n, rlen))
        if rlen > 0 then dissect_elements(tvb, item, p + 4, p + 4 + rlen, record, depth + 1, state) end
        p = p + 4 + rlen
    end
    tree:append_text(string.format(" (%d records)", n))
end

-- The elements between offset and stop, inside record (a name or nil).
dissect_elements = function(tvb, tree, offset, stop, record, depth, state, in_head)
    if depth > MAX_DEPTH then
        malformed(tree, "records nested too deeply")
        return
    end
    local seen = {}
    while offset < stop do
        if stop - offset < 8 then
            malformed(tree, "element header cut short")
            return
        end
        local tag = tvb(offset, 2):uint()
        local ext = tvb(offset + 2, 2):uint()
        if stop - offset < 8 + ext then
            malformed(tree, "element extension runs past its container")
            return
        end
        local vlen = tvb(offset + 4 + ext, 4):uint()
        local vstart = offset + 8 + ext
        if vlen > stop - vstart then
            malformed(tree, string.format("element %d: value of %d bytes runs past its container", tag, vlen))
            return
        end
        local whole = tvb(offset, 8 + ext + vlen)
        local row = row_for(tag, record, seen, record == nil)
        if row == nil then
            local item = tree:add(f_unknown, whole)
            item:set_text(string.format("Unknown tag %d (%d bytes)", tag, vlen))
            item:add_proto_expert_info(e_unknown, string.format("tag %d", tag))
        elseif row.kind ~= "" then
            local item = tree:add(field_of[row], whole)
            if ext > 0 then item:add(f_extension, tvb(offset + 4, ext)) end
            if vlen > 0 then
                if row.kind == "L" then
                    dissect_list(tvb, item, row, vstart, vlen, depth, state)
                else
                    dissect_elements(tvb, item, vstart, vstart + vlen, row.name, depth + 1, state,
                        tag == TAG_API_HEAD)
                end
            end
            if tag == TAG_API_BODY then state.body = vlen end
        else
            add_scalar(tree, row, tvb, whole, vstart, vlen, state, in_head)
        end
        offset = vstart + vlen
    end
end

local function service_name(state)
    if state.ServiceNo == nil then return "No service number" end
    local no = state.ServiceNo
    local name = SERVICES[no] or string.format("Service %d", no)
    if no == 1 or no == 2 then
        local notice = NOTICES[no * 100000 + (state.RequestID or 0)]
        name = name .. " " .. (notice or string.format("code %d", state.RequestID or 0))
    end
    return name
end

local info_frame = nil -- the packet whose Info column this call has taken over

local function dissect_frame(tvb, pinfo, tree)
    local length = tvb(0, 4):uint()
    local frame = tree:add(kdx, tvb())
    frame:add(f_length, tvb(0, 4))
    if length > MAX_PAYLOAD then
        malformed(frame, string.format("payload of %d bytes, more than %d", length, MAX_PAYLOAD))
        frame:append_text(": malformed")
        return
    end
    if tvb:len() < 4 + length then
        malformed(frame, "frame cut short")
        return
    end
    local state = {}
    if length > 0 then dissect_elements(tvb, frame, 4, 4 + length, nil, 0, state, false) end
    -- The heartbeat: a head with ServiceNo 0 and an empty body.
    local heartbeat = state.ServiceNo == 0 and (state.body or 0) == 0
    local name = heartbeat and "Heartbeat" or (length == 0 and "Empty frame" or service_name(state))
    if state.ServiceNo ~= nil then frame:add(f_service, state.ServiceNo):set_generated() end
    frame:add(f_service_name, name):set_generated()
    if heartbeat then frame:add(f_heartbeat, tvb(0, 4)):set_generated() end
    local summary = name
    local no = state.ServiceNo or 0
    if no == 1 or no == 2 then
        summary = string.format("%s seq=%d", name, state.EndFlag or 0)
    elseif state.ServiceNo ~= nil and not heartbeat then
        summary = string.format("%s req=%d", name, state.RequestID or 0)
    end
    frame:append_text(", " .. summary)
    if info_frame ~= pinfo.number then
        info_frame = pinfo.number
        pinfo.cols.info:set(summary)
    else
        pinfo.cols.info:append(", " .. summary)
    end
end

local function dissect_frame_safely(tvb, pinfo, tree)
    local ok, err = pcall(dissect_frame, tvb, pinfo, tree)
    if not ok then tree:add_proto_expert_info(e_internal, tostring(err)) end
    return tvb:len()
end

-- A frame's length; a length beyond the limit makes the rest of the segment one (flagged) frame.
local function frame_length(tvb, pinfo, offset)
    local ok, n = pcall(function()
        local length = tvb(offset, 4):uint()
        if length > MAX_PAYLOAD then return tvb:len() - offset end
        return length + 4
    end)
    if ok then return n end
    return tvb:len() - offset
end

function kdx.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "KDX"
    info_frame = nil -- the first frame of this segment replaces TCP's text, the others add to it
    dissect_tcp_pdus(tvb, tree, 4, frame_length, dissect_frame_safely, true)
    return tvb:len()
end

local tcp_port = DissectorTable.get("tcp.port")
for _, port in ipairs(DEFAULT_PORTS) do tcp_port:add(port, kdx) end

-- Other ports: a segment that begins with a frame length within the limit and an ApiHead or ApiBody
-- element claims its conversation.
local function heuristic(tvb, pinfo, tree)
    local ok, claimed = pcall(function()
        if tvb:len() < 12 then return false end
        if tvb(0, 4):uint() > MAX_PAYLOAD then return false end
        local tag = tvb(4, 2):uint()
        return (tag == TAG_API_HEAD or tag == TAG_API_BODY) and tvb(6, 2):uint() == 0
    end)
    if not ok or not claimed then return false end
    pinfo.conversation = kdx
    kdx.dissector(tvb, pinfo, tree)
    return true
end
kdx:register_heuristic("tcp", heuristic)
