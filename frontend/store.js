// What every part of the page shares: the last State drawn or received,
// the interface language, and the busy flag of the one running action.
export const page = {
  lang: "en",
  state: null,
  busy: false,
  currentTab: "home",
  // The last State question went unanswered (the agent is not answering).
  unreachable: false,
  // The server refused the page's secret: the address is from an earlier start.
  staleAddress: false,
  // Network printers being asked how they are right now.
  checking: new Set(),
};

export const TABS = ["home", "printers", "terminal", "settings", "about"];
export const LANGS = ["ru", "en", "ka"];
