// The pointer on the panel: the button and drags the page sends, and the
// tooltip where it rests.
#include <cmath>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/script/recorder.h"
#include "emulator/script/scenario.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/replies.h"

namespace talvor {

namespace {

// Drags may leave the gauge, but not without bound.
constexpr double kMaxCoordinate = 100000;

// A request's gauge was resolved against a layout a panel reload has
// replaced since: its index may name another gauge now.
constexpr const char* kPanelReloaded = "the panel file was read again meanwhile; ask again with its new layout";

}  // namespace

namespace {

// The gauge of a JSON body: an instance index or a gauge name.
std::string GaugeText(const json& body) {
  auto it = body.find("gauge");
  if (it != body.end() && it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  if (it != body.end() && it->is_string()) return it->get<std::string>();
  throw RequestError(400, "'gauge' must be an instance index or a gauge name");
}

}  // namespace

HttpResponse Previewer::PostMouse(const HttpRequest& r) {
  const json body = ParseObject(r);
  const std::shared_ptr<PanelLayout> layout = Layout();
  const int instance = layout->Resolve(GaugeText(body));
  auto action_it = body.find("action");
  const std::string action = action_it != body.end() && action_it->is_string() ? action_it->get<std::string>() : "";
  if (action != "down" && action != "move" && action != "up")
    return Error(400, "'action' must be \"down\", \"move\" or \"up\"");
  double x = 0, y = 0;
  const bool has_point = body.contains("x") || body.contains("y") || action != "up";
  if (has_point) {
    x = NumberField(body, "x", -kMaxCoordinate, kMaxCoordinate);
    y = NumberField(body, "y", -kMaxCoordinate, kMaxCoordinate);
  }
  const InstanceInfo& info = layout->info(instance);
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (action == "down" && (px < 0 || py < 0 || px >= info.face_width || py >= info.face_height)) {
    return Error(400, "(" + std::to_string(px) + ", " + std::to_string(py) + ") is off " + info.gauge + ", whose face is " +
                          std::to_string(info.face_width) + " x " + std::to_string(info.face_height) + " pixels");
  }
  auto out = std::make_shared<HttpResponse>();
  const bool answered = Execute([this, out, layout, instance, action, px, py, has_point] {
    if (layout != layout_) {
      *out = Error(409, kPanelReloaded);
      return;
    }
    if (action == "down") {
      // A page that lost its button-up (a closed tab) must not leave the
      // button held on the panel.
      if (session_->MouseIsDown()) session_->MouseUp();
      session_->MouseDown(instance, px, py, kPressRepeatAfterUpdates);
      run_.mouse_gauge = instance;
      run_.mouse_x = px;
      run_.mouse_y = py;
      if (recorder_) recorder_->Press(*session_, instance, px, py);
    } else if (!session_->MouseIsDown() || run_.mouse_gauge != instance) {
      *out = Error(409, "the button is not down on gauge " + std::to_string(instance));
      return;
    } else {
      // A button-up where the pointer already is moves nothing: a drag
      // area is not called for a move the mouse never made.
      if (has_point && (px != run_.mouse_x || py != run_.mouse_y || action == "move")) {
        session_->MouseMove(px, py);
        run_.mouse_x = px;
        run_.mouse_y = py;
        if (recorder_) recorder_->Move(px, py);
      }
      if (action == "up") {
        session_->MouseUp();
        run_.mouse_gauge = -1;
        if (recorder_) recorder_->Release();
      }
    }
    *out = Ok();
  });
  if (!answered) return Error(503, kNotCarriedOut);
  if (out->status == 200) {
    // The frame version the press is part of: pictures after it show its effect.
    *out = Json(200, {{"ok", true}, {"version", pub_->Version()}});
  }
  return *out;
}

HttpResponse Previewer::GetTooltip(const HttpRequest& r) {
  auto g = r.query.find("gauge");
  if (g == r.query.end()) return Error(400, "missing parameter 'gauge'");
  const std::shared_ptr<PanelLayout> layout = Layout();
  const int instance = layout->Resolve(g->second);
  const int x = QueryInt(r, "x");
  const int y = QueryInt(r, "y");
  const InstanceInfo& info = layout->info(instance);
  if (x < 0 || y < 0 || x >= info.face_width || y >= info.face_height)
    return Error(400, "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off " + info.gauge);
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, layout, instance, x, y] {
        if (layout != layout_) {
          *out = Error(409, kPanelReloaded);
          return;
        }
        *out = Json(200, {{"text", session_->TooltipAt(instance, x, y)},
                          {"cursor", session_->CursorAt(instance, x, y)},
                          {"area", layout_->AreaName(instance, x, y)}});
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

}  // namespace talvor
