#pragma once
// Shared, reference-counted attribute objects of the text engine. Equal attributes are interned into
// one instance that never changes once shared, so holders compare them by identity.
#include "foundation/Object.h"

#include <QRect>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>

class QPainter;

namespace Keyquill {

class TAttributes : public TObject
{
  KQ_OBJECT(TAttributes, TObject)
public:
  TAttributes() = default;
  TAttributes(const TAttributes&) = delete;
  TAttributes& operator=(const TAttributes&) = delete;
  // A shared instance leaves the shared list when it is freed.
  ~TAttributes() override;

  // A private instance of AClass (Init has run): changeable, not counted, freed by its creator.
  static std::unique_ptr<TAttributes> CreateOf(const TClass* AClass);
  // A new shared instance of AClass with default values and no reference yet.
  static TAttributes* CreateSharedOf(const TClass* AClass);
  template <class T> static std::unique_ptr<T> Create()
  {
    return std::unique_ptr<T>(static_cast<T*>(CreateOf(T::StaticClass()).release()));
  }
  template <class T> static T* CreateShared() { return static_cast<T*>(CreateSharedOf(T::StaticClass())); }

  bool Shared() const { return FShared; }
  int RefCount() const { return FRefCount; }
  // This instance when shared, else the newest shared instance that Equals it, else a new shared
  // copy. No reference is taken for the caller.
  TAttributes* GetShared();
  // Counted on shared instances only. The Release that takes the count to 0 frees the instance;
  // a Release with the count already at 0 raises ETextError.
  void AddRef();
  void Release();

  virtual void BeginChange() {}
  virtual void EndChange() {}
  virtual void Init() {}
  // Copies the value fields of the classes both share; never the sharing state.
  virtual void Assign(const TAttributes& ASource);
  // Exactly the same class and equal value fields.
  virtual bool Equals(const TAttributes& AOther) const;
  // Consistent with Equals; used to find equal shared instances without a linear search.
  virtual size_t HashValue() const;

  // The shared list, newest first (for inspection).
  static TAttributes* FirstShared();
  TAttributes* NextShared() const { return FNextShared; }
  static int SharedCount();

protected:
  // Setters call this first: shared instances never change.
  void CheckChangeable() const;
  template <class T, class V> bool Change(T& AField, const V& AValue)
  {
    CheckChangeable();
    if (AField == AValue) return false;
    BeginChange();
    AField = AValue;
    EndChange();
    return true;
  }

private:
  friend struct TSharedAttributesLinks;
  friend struct TSharedAttributesRegistry;
  static TAttributes* NewOf(const TClass* AClass);
  void Publish();
  void Unpublish();

  bool FShared = false;
  TAttributes* FNextShared = nullptr;
  TAttributes* FPrevShared = nullptr;
  int FRefCount = 0;
  uint64_t FSequence = 0;
  size_t FHash = 0;
};

class TTextAttributes : public TAttributes
{
  KQ_OBJECT(TTextAttributes, TAttributes)
public:
  static constexpr uint8_t lkNone = 0;
  static constexpr uint8_t lkLink = 1;

  const QString& Data() const { return FData; }
  uint8_t LinkKind() const { return FLinkKind; }
  const QString& Link() const { return FLink; }
  void SetData(const QString& AValue) { Change(FData, AValue); }
  void SetLink(const QString& AValue) { Change(FLink, AValue); }
  void SetLinkKind(uint8_t AValue) { Change(FLinkKind, AValue); }

  void Assign(const TAttributes& ASource) override;
  bool Equals(const TAttributes& AOther) const override;
  size_t HashValue() const override;

  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  virtual void PaintBackground(QPainter& APainter, const QRect& ARect) const = 0;
  // Draws the characters with their baseline at ABaselineY from AX, over their background from
  // ARowTop to ARowBottom, and answers their width in AWidth. The selection overlay is the canvas's.
  virtual void DrawText(QPainter& APainter, int& AWidth, QStringView AChars, int ABaselineY, int AX,
                        int ARowTop, int ARowBottom) const = 0;
  virtual int TabWidth() const = 0;
  virtual int TextWidth(QStringView AChars) const = 0;

  int LineHeight() const { return Ascent() + Descent(); }

private:
  QString FData;
  uint8_t FLinkKind = lkNone;
  QString FLink;
};

class TParagraphAttributes : public TAttributes
{
  KQ_OBJECT(TParagraphAttributes, TAttributes)
public:
  static constexpr uint8_t paLeft = 0;
  static constexpr uint8_t paRight = 1;
  static constexpr uint8_t paCenter = 2;

  uint8_t Alignment() const { return FAlignment; }
  void SetAlignment(uint8_t AValue) { Change(FAlignment, AValue); }

  void Assign(const TAttributes& ASource) override;
  bool Equals(const TAttributes& AOther) const override;
  size_t HashValue() const override;

  // Whether Paint draws anything at all, so painting can skip the paragraph.
  virtual bool PaintsBackground() const { return false; }
  // Background and bullet of a paragraph occupying ARect.
  virtual void Paint(QPainter& APainter, int AFirstRowHeight, int AFirstRowLeft,
                     const TTextAttributes* ATextAttributes, const QRect& ARect) const;
  virtual int FirstIndent(const TTextAttributes* ATextAttributes) const;
  virtual int LeftIndent(const TTextAttributes* ATextAttributes) const;
  virtual int RightIndent(const TTextAttributes* ATextAttributes) const;

private:
  uint8_t FAlignment = paLeft;
};

// One counted reference to a shared attributes instance (or null). Holders keep attributes only
// through this, so each releases exactly what it acquired.
template <class T> class TAttributesRef
{
public:
  TAttributesRef() = default;
  explicit TAttributesRef(T* AValue) { Reset(AValue); }
  TAttributesRef(const TAttributesRef& AOther) { Reset(AOther.FValue); }
  TAttributesRef& operator=(const TAttributesRef& AOther)
  {
    Reset(AOther.FValue);
    return *this;
  }
  ~TAttributesRef() { Drop(); }

  T* Get() const { return FValue; }
  T* operator->() const { return FValue; }
  explicit operator bool() const { return FValue != nullptr; }
  // Takes a reference to AValue and drops the old one; false when it was already held. Raises
  // ETextError for a private instance, which cannot be held.
  bool Reset(T* AValue)
  {
    if (AValue == FValue) return false;
    if (AValue) {
      CheckHoldable(AValue);
      AValue->AddRef();
    }
    Drop();
    FValue = AValue;
    return true;
  }

private:
  void Drop()
  {
    T* old = FValue;
    FValue = nullptr;
    if (old) old->Release();
  }
  static void CheckHoldable(const TAttributes* AValue);
  T* FValue = nullptr;
};

void CheckAttributesHoldable(const TAttributes* AValue);

template <class T> void TAttributesRef<T>::CheckHoldable(const TAttributes* AValue)
{
  CheckAttributesHoldable(AValue);
}

using TTextAttributesRef = TAttributesRef<TTextAttributes>;
using TParagraphAttributesRef = TAttributesRef<TParagraphAttributes>;

} // namespace Keyquill
