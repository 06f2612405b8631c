// The simfront page: the state every second, the event stream as it comes, forms for common faults.
// Every text from the front goes into the page through textContent only: nothing from the wire is
// ever read as markup.
"use strict";

const token = new URLSearchParams(location.hash.slice(1)).get("token");
const headers = token ? { Authorization: "Bearer " + token } : {};

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text === undefined || text === null ? "" : String(text);
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function button(row, label, action) {
  const td = document.createElement("td");
  const b = document.createElement("button");
  b.textContent = label;
  b.addEventListener("click", action);
  td.appendChild(b);
  row.appendChild(td);
}

function replaceRows(id, rows) {
  document.getElementById(id).replaceChildren(...rows);
}

async function api(method, path, body) {
  const init = { method, headers: Object.assign({}, headers) };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers["Content-Type"] = "application/json";
  }
  const answer = await fetch(path, init);
  const json = await answer.json();
  if (!answer.ok) throw new Error(json.error || answer.statusText);
  return json;
}

function targetText(t) {
  return typeof t === "string" ? t : Object.entries(t).map(([k, v]) => k + " " + v).join(", ");
}

async function addFault(fault) {
  const error = document.getElementById("formError");
  error.textContent = "";
  try {
    await api("POST", "/api/faults", fault);
    await refresh();
  } catch (e) {
    error.textContent = e.message;
  }
}

function showConnections(connections) {
  replaceRows("connections", connections.map((c) => {
    const row = document.createElement("tr");
    row.dataset.connection = c.id;
    cell(row, c.id);
    cell(row, c.port);
    cell(row, c.user, "user");
    cell(row, c.name, "name");
    cell(row, c.session);
    cell(row, c.peer);
    cell(row, new Date(c.since).toLocaleTimeString());
    cell(row, c.bytes_in + " B / " + c.frames_in, "num");
    cell(row, c.bytes_out + " B / " + c.frames_out, "num");
    cell(row, c.private_flow, "num");
    cell(row, c.public_flow, "num");
    button(row, "kick", () => addFault({ kind: "kick", target: { connection: c.id }, reason: "from the web page" }));
    button(row, c.stalled ? "stalled" : "stall", () => addFault({ kind: "stall", target: { connection: c.id }, duration_ms: 30000 }));
    return row;
  }));
}

function showBook(instruments) {
  const select = document.getElementById("instrument");
  if (select.options.length !== instruments.length) {
    select.replaceChildren(...instruments.map((i) => {
      const option = document.createElement("option");
      option.value = option.textContent = i.id;
      return option;
    }));
  }
  const chosen = instruments.find((i) => i.id === select.value) || instruments[0];
  if (!chosen) return;
  const status = document.getElementById("instrumentStatus");
  status.textContent = chosen.status + ", last " + chosen.last;
  status.className = chosen.status === "halted" ? "halted" : "";
  replaceRows("book", chosen.bids.map((bid, n) => {
    const ask = chosen.asks[n];
    const row = document.createElement("tr");
    cell(row, bid[1] || "", "num bid");
    cell(row, bid[1] ? bid[0] : "", "num bid");
    cell(row, ask[1] ? ask[0] : "", "num ask");
    cell(row, ask[1] || "", "num ask");
    return row;
  }));
}

function showFaults(faults) {
  replaceRows("faults", faults.map((f) => {
    const row = document.createElement("tr");
    cell(row, f.id);
    cell(row, f.fault.kind);
    cell(row, targetText(f.fault.target));
    const left = [];
    if (f.remaining_count !== undefined) left.push(f.remaining_count + " uses");
    if (f.remaining_ms !== undefined) left.push(Math.ceil(f.remaining_ms / 1000) + " s");
    cell(row, left.join(", ") || "until ended");
    button(row, "end", async () => { await api("DELETE", "/api/faults/" + f.id); await refresh(); });
    return row;
  }));
}

async function refresh() {
  const status = document.getElementById("status");
  try {
    const state = await api("GET", "/api/state");
    document.getElementById("summary").textContent =
      "trading day " + state.trade_date + ", " + state.orders + " orders, " + state.trades + " trades";
    showConnections(state.connections);
    showBook(state.instruments);
    showFaults(state.faults);
    status.textContent = "";
    status.className = "";
  } catch (e) {
    status.textContent = "no answer: " + e.message;
    status.className = "bad";
  }
}

function showEvent(e) {
  if (e.event !== "order" && e.event !== "trade") return;
  const row = document.createElement("tr");
  for (const value of [e.event, e.connection, e.user, e.order, e.instrument, e.side])
    cell(row, value);
  cell(row, e.price, "num");
  cell(row, e.qty, "num");
  cell(row, e.status);
  const body = document.getElementById("orders");
  body.insertBefore(row, body.firstChild);
  while (body.children.length > 50) body.removeChild(body.lastChild);
}

// Server-Sent Events read through fetch, so that a token can go in a header.
async function follow() {
  for (;;) {
    try {
      const answer = await fetch("/api/events", { headers });
      const reader = answer.body.getReader();
      const decoder = new TextDecoder();
      let pending = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        let end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          for (const line of block.split("\n")) {
            if (line.startsWith("data: ")) {
              const e = JSON.parse(line.slice(6));
              showEvent(e);
              if (e.event !== "order" && e.event !== "trade") refresh();
            }
          }
        }
      }
    } catch (e) {
      // The front went away: try again shortly.
    }
    await new Promise((r) => setTimeout(r, 1000));
  }
}

function formValues(form) {
  return Object.fromEntries(new FormData(form).entries());
}

function onSubmit(id, build) {
  document.getElementById(id).addEventListener("submit", (event) => {
    event.preventDefault();
    addFault(build(formValues(event.target)));
  });
}

onSubmit("latencyForm", (v) => Object.assign({ kind: "latency", delay_ms: Number(v.delay_ms) },
                                               v.user ? { target: { user: v.user } } : {}));
onSubmit("rejectForm", (v) => ({ kind: "reject_orders", code: Number(v.code), text: v.text, count: 1 }));
onSubmit("haltForm", (v) => ({ kind: "halt", instrument: v.instrument, duration_ms: Number(v.seconds) * 1000 }));
onSubmit("kickForm", (v) => ({ kind: "kick", target: { user: v.user }, reason: "from the web page" }));
document.getElementById("instrument").addEventListener("change", refresh);

refresh();
setInterval(refresh, 1000);
follow();
